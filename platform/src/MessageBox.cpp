/*
 * Shows a message box through the installed handler, or the system's own box when none is set. The
 * handler is copied under the mutex and called outside it, so it may show further boxes or replace
 * itself without blocking.
 */
#include "platform/MessageBox.h"

#include <mutex>

#include "SystemMessageBox.h"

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
    return detail::ShowSystemMessageBox(text, caption, kind);
}

}  // namespace platform
