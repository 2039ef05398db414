/*
 * Checks whether the program's single-instance lock is held, and polls it until it is released or
 * a time limit passes.
 */
#include "jobowner/ProgramLock.h"

#include <thread>

#include "platform/InstanceLock.h"
#include "support/JobVocabulary.h"

namespace jobowner {

namespace {
constexpr std::chrono::milliseconds kPollStep{20};
}  // namespace

bool ProgramLockHeld() {
    return platform::InstanceLockHeld(support::kInstanceMutexName);
}

// The lock is checked every 20 ms. The result is true as soon as the lock is free. It is false
// once the deadline passes while the lock is still held, so a zero limit checks once.
bool WaitForProgramLock(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ProgramLockHeld()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

}  // namespace jobowner
