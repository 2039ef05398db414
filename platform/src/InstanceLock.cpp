#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <utility>

#include "platform/Env.h"

namespace platform {

namespace {

std::string RuntimeFolderPath() {
    std::string dir = GetEnv("KORVANE_PIPE_DIR");
    if (dir.empty()) {
        const std::string xdg = GetEnv("XDG_RUNTIME_DIR");
        if (!xdg.empty())
            dir = xdg + "/korvane";
    }
    if (dir.empty())
        dir = "/tmp/korvane-" + std::to_string(geteuid());
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool ValidLockName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::string RuntimeFolder() {
    const std::string dir = RuntimeFolderPath();
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // In a shared /tmp another user may have placed something at our name
    // first; lstat so that a symbolic link planted there is refused too.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return {};
    return dir;
}

InstanceLock::~InstanceLock() {
    Release();
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {
    other.name_.clear();
    other.path_.clear();
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        other.name_.clear();
        other.path_.clear();
    }
    return *this;
}

InstanceLock::Result InstanceLock::Acquire(const std::string& name) {
    if (fd_ >= 0)
        return name == name_ ? Result::Acquired : Result::Error;
    if (!ValidLockName(name))
        return Result::Error;
    const std::string dir = RuntimeFolder();
    if (dir.empty())
        return Result::Error;
    const std::string path = dir + "/" + name + ".lock";

    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Error;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? Result::AlreadyHeld : Result::Error;
    }
    fd_ = fd;
    name_ = name;
    path_ = path;
    return Result::Acquired;
}

void InstanceLock::Release() {
    if (fd_ < 0)
        return;
    close(fd_);  // closing the only descriptor drops the flock
    fd_ = -1;
    name_.clear();
    path_.clear();
}

}  // namespace platform
