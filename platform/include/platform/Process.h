#pragma once
#include <functional>

namespace platform {

// Ends the process with the given code after flushing standard streams.
// Tests may install a hook that runs instead (it must not return normally,
// e.g. it throws or calls _exit itself).
[[noreturn]] void EndProcess(int code);
void SetEndProcessHook(std::function<void(int)> hook);

}  // namespace platform
