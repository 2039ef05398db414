#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "Posix.h"
#include "platform/LocalPipe.h"
#include "platform/posix/LockFiles.h"

namespace platform {

namespace {

bool ValidLockName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Locks one file; Acquired with *fd set, or why not.
InstanceLock::Result LockFile(const std::string& path, UniqueFd* fd) {
    UniqueFd file(Native(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)));
    if (!file.IsOpen())
        return InstanceLock::Result::Error;
    int rc;
    do {
        rc = flock(Fd(file.Get()), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return errno == EWOULDBLOCK ? InstanceLock::Result::AlreadyHeld
                                    : InstanceLock::Result::Error;
    *fd = std::move(file);
    return InstanceLock::Result::Acquired;
}

// Whether some process holds an flock on the file at `path`.
bool FileLocked(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // /proc/locks names a locked file MAJOR:MINOR:INODE. Only the inode is
    // compared: on a stacked file system the device there is the lower one's,
    // and a false match costs no more than a caller's bounded wait.
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find(" FLOCK ") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            if (std::count(field.begin(), field.end(), ':') == 2 && field.size() > inode.size() &&
                field.compare(field.size() - inode.size(), inode.size(), inode) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

std::string RuntimeFolder() {
    return EnsurePipeFolder();
}

std::vector<std::string> InstanceLockFiles(const std::string& name) {
    std::vector<std::string> files;
    if (!ValidLockName(name))
        return files;
    for (const std::string& folder : PipeFolders())
        files.push_back(folder + "/" + name + ".lock");
    return files;
}

InstanceLock::~InstanceLock() {
    Release();
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : locks_(std::move(other.locks_)), name_(std::move(other.name_)) {
    other.locks_.clear();
    other.name_.clear();
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        locks_ = std::move(other.locks_);
        name_ = std::move(other.name_);
        other.locks_.clear();
        other.name_.clear();
    }
    return *this;
}

InstanceLock::Result InstanceLock::Acquire(const std::string& name) {
    if (Held())
        return name == name_ ? Result::Acquired : Result::Error;
    if (!ValidLockName(name))
        return Result::Error;
    std::vector<UniqueFd> taken;
    std::vector<std::string> done;
    // Once more after the locks are held: a folder that another starting
    // process created meanwhile is locked too, so of two processes that
    // start together at least one sees the other's lock.
    for (int round = 0; round < 2; ++round) {
        const std::vector<std::string> files = InstanceLockFiles(name);
        if (files.empty())
            return Result::Error;
        for (const std::string& path : files) {
            if (std::find(done.begin(), done.end(), path) != done.end())
                continue;
            UniqueFd fd;
            const Result result = LockFile(path, &fd);
            if (result != Result::Acquired)
                return result;  // the locks taken so far go with `taken`
            taken.push_back(std::move(fd));
            done.push_back(path);
        }
    }
    locks_ = std::move(taken);
    name_ = name;
    return Result::Acquired;
}

void InstanceLock::Release() {
    // Closing the only descriptors drops the flocks.
    locks_.clear();
    name_.clear();
}

bool InstanceLockHeld(const std::string& name) {
    // The program locks its name in every pipe folder it may use.
    for (const std::string& path : InstanceLockFiles(name)) {
        if (FileLocked(path))
            return true;
    }
    return false;
}

}  // namespace platform
