/*
 * Holds one named lock per object as an exclusive flock on "<name>.lock" in the runtime folder.
 * Acquire opens or creates that file and tries the lock without waiting. Keeping the descriptor
 * open keeps the lock, and Release or destruction closes it. A move hands the descriptor over and
 * clears the source's name and path, so the source holds nothing.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <utility>

#include "platform/LocalPipe.h"

namespace platform {

namespace {

// A name must be a single path component with no slash or NUL and must not be "." or "..", so the
// lock file stays inside the runtime folder.
bool ValidLockName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::string RuntimeFolder() {
    return EnsurePipeFolder();
}

InstanceLock::~InstanceLock() {
    Release();
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::move(other.fd_)), name_(std::move(other.name_)), path_(std::move(other.path_)) {
    other.name_.clear();
    other.path_.clear();
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::move(other.fd_);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        other.name_.clear();
        other.path_.clear();
    }
    return *this;
}

InstanceLock::Result InstanceLock::Acquire(const std::string& name) {
    // An object that already holds a lock reports success only for the same name; it never holds
    // two.
    if (fd_.IsOpen())
        return name == name_ ? Result::Acquired : Result::Error;
    if (!ValidLockName(name))
        return Result::Error;
    const std::string dir = RuntimeFolder();
    if (dir.empty())
        return Result::Error;
    const std::string path = dir + "/" + name + ".lock";

    // O_NOFOLLOW refuses a symbolic link at the lock path, and a newly made file is readable and
    // writable by its owner only.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Error;
    int rc;
    // Retries when a signal interrupts the call; EWOULDBLOCK means another open file holds the
    // lock.
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? Result::AlreadyHeld : Result::Error;
    }
    fd_.Reset(fd);
    name_ = name;
    path_ = path;
    return Result::Acquired;
}

void InstanceLock::Release() {
    if (!fd_.IsOpen())
        return;
    fd_.Reset();  // closing the only descriptor drops the flock
    name_.clear();
    path_.clear();
}

}  // namespace platform
