#include "platform/Failure.h"

#include <cstring>
#include <utility>

namespace platform {

std::string Failure::Reason() const {
    if (error != 0) {
        // The GNU strerror_r, which never fails and is safe on any thread.
        char buffer[256];
        return ::strerror_r(error, buffer, sizeof buffer);
    }
    return text.empty() ? std::string("Unknown error") : text;
}

std::string Failure::Sentence() const {
    return Reason() + " while " + operation + " " + path;
}

std::string Failure::LogLine() const {
    return "### " + Sentence();
}

Failure SystemFailure(std::string operation, std::string path, int error) {
    Failure failure;
    failure.operation = std::move(operation);
    failure.path = std::move(path);
    failure.error = error;
    return failure;
}

Failure LibraryFailure(std::string operation, std::string path, std::string text) {
    Failure failure;
    failure.operation = std::move(operation);
    failure.path = std::move(path);
    failure.text = std::move(text);
    return failure;
}

}  // namespace platform
