#include "platform/Process.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex gMutex;
std::function<void(int)> gHook;
}  // namespace

void SetEndProcessHook(std::function<void(int)> hook) {
    std::lock_guard lock(gMutex);
    gHook = std::move(hook);
}

void EndProcess(int code) {
    std::function<void(int)> hook;
    {
        std::lock_guard lock(gMutex);
        hook = gHook;
    }
    if (hook)
        hook(code);
    std::fflush(nullptr);
    // Other threads may still be running; skip static destructors they could race with.
    std::_Exit(code);
}

}  // namespace platform
