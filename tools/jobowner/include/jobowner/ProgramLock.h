#pragma once
// The program's single-instance lock, seen from outside: a program still in
// its pause after the previous job holds it, and a second copy started then
// would refuse the silent job.
#include <chrono>

namespace jobowner {

// Whether some process holds the lock now (platform::InstanceLockHeld: the
// lock is never touched, as a probe that took it could make a starting
// program refuse). False when it cannot be told.
bool ProgramLockHeld();

// Waits while the lock is held, at most `limit`; true once it is free.
bool WaitForProgramLock(std::chrono::milliseconds limit);

}  // namespace jobowner
