#pragma once
// The single-instance lock: an exclusive flock on FOLDER/NAME.lock in every
// folder of PipeFolders() (LocalPipe.h), held for as long as the InstanceLock
// lives and dropped by the kernel when the process ends, however it ends. A
// process that had to use the private fallback folder and one that found the
// shared /tmp folder free later both lock the fallback, so they cannot both
// run. The lock files themselves are left in place: deleting one would let a
// third process lock a fresh file while a second one still holds the unlinked
// one.
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

// The per-user folder of the local pipes and lock files (EnsurePipeFolder of
// LocalPipe.h): empty when it cannot be used.
std::string RuntimeFolder();

// The lock files that guard `name`, one in each of PipeFolders(), whether
// they exist or not. Empty when no folder can be used or the name is not valid.
std::vector<std::string> InstanceLockFiles(const std::string& name);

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
    // braces) without waiting, in every place at once or not at all.
    // AlreadyHeld: another process holds it in one of them. Error: no folder
    // or a lock file cannot be used, or the name is not valid. Calling it
    // again while held returns Acquired for the same name.
    Result Acquire(const std::string& name);
    bool Held() const { return !locks_.empty(); }
    // The lock file in the folder the pipes are served from; empty when not held.
    const std::string& LockPath() const { return path_; }
    void Release();

  private:
    std::vector<UniqueFd> locks_;
    std::string name_;
    std::string path_;
};

}  // namespace platform
