#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex gMutex;
MessageBoxHandler gHandler;
}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(gMutex);
    gHandler = std::move(handler);
}

MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                             MessageKind kind) {
    MessageBoxHandler handler;
    {
        std::lock_guard lock(gMutex);
        handler = gHandler;
    }
    if (handler)
        return handler(text, caption, kind);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return kind == MessageKind::Question ? MessageAnswer::No : MessageAnswer::Ok;
}

}  // namespace platform
