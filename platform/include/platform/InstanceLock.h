#pragma once
// The single-instance lock: a named lock held for as long as the InstanceLock
// lives, dropped by the system when the process ends, however it ends. How
// it is made is the system's own: on POSIX systems an exclusive flock on a
// lock file in every pipe folder (platform/posix/LockFiles.h), on Windows a
// named mutex of the session.
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

class InstanceLock {
  public:
    enum class Result { Acquired, AlreadyHeld, Error };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;

    // Takes the lock named `name` (a single name component, e.g. a GUID in
    // braces; not "." or "..", without a slash, and on Windows without a
    // backslash) without waiting. AlreadyHeld: another process holds it. Error: the lock cannot
    // be made here, or the name is not valid. Calling it again while held
    // returns Acquired for the same name.
    Result Acquire(const std::string& name);
    bool Held() const { return !locks_.empty(); }
    void Release();

  private:
    // What holds the lock: the lock files' descriptors, or the mutex handle.
    std::vector<UniqueFd> locks_;
    std::string name_;
};

// Whether some process holds the lock named `name` now, seen from outside:
// the lock is never taken, so a probe cannot make a starting program refuse.
// False when it cannot be told.
bool InstanceLockHeld(const std::string& name);

}  // namespace platform
