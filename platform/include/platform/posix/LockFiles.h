#pragma once
// POSIX systems only: the lock files behind InstanceLock. An exclusive flock
// on FOLDER/NAME.lock in every folder of PipeFolders() (LocalPipe.h). A
// process that had to use the private fallback folder and one that found the
// shared /tmp folder free later both lock the fallback, so they cannot both
// run. The lock files themselves are left in place: deleting one would let a
// third process lock a fresh file while a second one still holds the
// unlinked one.
#include <string>
#include <vector>

namespace platform {

// The per-user folder of the local pipes and lock files (EnsurePipeFolder of
// LocalPipe.h): empty when it cannot be used.
std::string RuntimeFolder();

// The lock files that guard `name`, one in each of PipeFolders(), whether
// they exist or not; the last is in the folder the pipes are served from.
// Empty when no folder can be used or the name is not valid.
std::vector<std::string> InstanceLockFiles(const std::string& name);

}  // namespace platform
