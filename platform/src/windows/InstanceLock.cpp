// The single-instance lock on Windows: a named mutex of the session. Whoever
// creates it holds the lock; a process that finds it already there
// (ERROR_ALREADY_EXISTS) does not. The system destroys the mutex when its
// last handle closes, whether by Release or by the process ending.
#include "platform/InstanceLock.h"

#include <utility>

#include "Native.h"
#include "Wide.h"

namespace platform {

namespace {

bool ValidLockName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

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
    const std::wstring wide = windows::Wide(name);
    // Created owned, as the program always has; what counts as the lock is
    // being the mutex's creator, so the handle may be closed on any thread.
    UniqueFd mutex(windows::N(CreateMutexW(nullptr, TRUE, wide.c_str())));
    if (!mutex.IsOpen()) {
        // There, but not ours to open: another user's process holds it.
        // Anything else (the name taken by an object of another kind) cannot
        // be told.
        return GetLastError() == ERROR_ACCESS_DENIED ? Result::AlreadyHeld : Result::Error;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return Result::AlreadyHeld;  // our handle closes with `mutex`
    locks_.push_back(std::move(mutex));
    name_ = name;
    return Result::Acquired;
}

void InstanceLock::Release() {
    locks_.clear();
    name_.clear();
}

bool InstanceLockHeld(const std::string& name) {
    if (!ValidLockName(name))
        return false;
    const std::wstring wide = windows::Wide(name);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    if (mutex) {
        CloseHandle(mutex);
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
}

}  // namespace platform
