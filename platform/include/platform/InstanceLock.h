#pragma once
// The single-instance lock: an exclusive flock on RUNTIME/NAME.lock, held for
// as long as the InstanceLock lives and dropped by the kernel when the process
// ends, however it ends. The lock file itself is left in place: deleting it
// would let a third process lock a fresh file while a second one still holds
// the unlinked one.
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

// The per-user folder of the local pipes and lock files (EnsurePipeFolder of
// LocalPipe.h): empty when it cannot be used.
std::string RuntimeFolder();

class InstanceLock {
  public:
    enum class Result { Acquired, AlreadyHeld, Error };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;

    // Takes the lock named `name` (a single file-name component, e.g. a GUID in
    // braces) without waiting. AlreadyHeld: another process holds it. Error: the
    // runtime folder or the lock file cannot be used, or the name is not valid.
    // Calling it again while held returns Acquired for the same name.
    Result Acquire(const std::string& name);
    bool Held() const { return fd_.IsOpen(); }
    // The lock file in use; empty when not held.
    const std::string& LockPath() const { return path_; }
    void Release();

  private:
    UniqueFd fd_;
    std::string name_;
    std::string path_;
};

}  // namespace platform
