/*
 * Builds the program's failure records and words them. SystemFailure keeps the system's error,
 * LibraryFailure a library's own text. Reason, Sentence and LogLine each build on the one before
 * to make a log's line.
 */
#include "platform/Failure.h"

#include <cstdio>
#include <utility>

#include "platform/FileIdentity.h"

namespace platform {

std::string Failure::Reason() const {
    // A system error takes precedence over any text; a record with neither reads "Unknown error".
    if (error)
        return error.Text();
    return text.empty() ? std::string("Unknown error") : text;
}

std::string Failure::Sentence() const {
    // For example "No space left on device" with operation "writing" and path "a.txt" gives "No
    // space left on device while writing a.txt".
    return Reason() + " while " + operation + " " + path;
}

std::string Failure::LogLine() const {
    return "### " + Sentence();
}

Failure SystemFailure(std::string operation, std::string path, SystemError error) {
    Failure failure;
    failure.operation = std::move(operation);
    failure.path = std::move(path);
    failure.error = error;
    return failure;
}

Failure SystemFailure(std::string operation, std::string path, ErrorKind kind) {
    return SystemFailure(std::move(operation), std::move(path), SystemError::Of(kind));
}

Failure LibraryFailure(std::string operation, std::string path, std::string text) {
    Failure failure;
    failure.operation = std::move(operation);
    failure.path = std::move(path);
    failure.text = std::move(text);
    return failure;
}

std::string FileId::Text() const {
    char text[64];
    // Three hexadecimal fields fit in 64 bytes (51 at most), so snprintf never cuts the text.
    std::snprintf(text, sizeof text, "%llx:%llx:%llx", static_cast<unsigned long long>(volume_),
                  static_cast<unsigned long long>(idHigh_),
                  static_cast<unsigned long long>(idLow_));
    return text;
}

}  // namespace platform
