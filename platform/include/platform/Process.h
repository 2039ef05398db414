#pragma once
#include <functional>

namespace platform {

// Ends the process with the given code after flushing standard streams.
// Tests may install a hook that runs instead (it must not return normally,
// e.g. it throws or calls _exit itself).
[[noreturn]] void EndProcess(int code);
void SetEndProcessHook(std::function<void(int)> hook);

// Hands the memory the allocator keeps free back to the system: the C
// library keeps a finished thread's arena (its buffers, a compressor's state)
// for later use, so a job's peak would be the sum of its steps.
void ReleaseFreeMemory();

}  // namespace platform
