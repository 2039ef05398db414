/*
 * Converts between errno codes and the portable ErrorKind values, gives a code's message text, and
 * closes a native descriptor for UniqueFd. Of picks one errno for each kind. Kind folds several
 * codes into one kind (EPERM into AccessDenied, EDQUOT into NoSpace), so Of(Kind()) need not give
 * back the same code. A code of zero stands for no error in both directions.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/UniqueFd.h"

namespace platform {

SystemError SystemError::Of(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::None:
            return SystemError();
        case ErrorKind::NotFound:
            return SystemError(ENOENT);
        case ErrorKind::Exists:
            return SystemError(EEXIST);
        case ErrorKind::AccessDenied:
            return SystemError(EACCES);
        case ErrorKind::NoSpace:
            return SystemError(ENOSPC);
        case ErrorKind::Io:
            return SystemError(EIO);
        case ErrorKind::Invalid:
            return SystemError(EINVAL);
        case ErrorKind::Link:
            return SystemError(ELOOP);
        case ErrorKind::IsFolder:
            return SystemError(EISDIR);
        case ErrorKind::NotFolder:
            return SystemError(ENOTDIR);
        case ErrorKind::Stale:
            return SystemError(ESTALE);
        case ErrorKind::Closed:
            return SystemError(EBADF);
        case ErrorKind::Refused:
            return SystemError(ECONNREFUSED);
        // Other falls out of the switch to EPROTO. Kind does not list EPROTO, so it maps back to
        // Other.
        case ErrorKind::Other:
            break;
    }
    return SystemError(EPROTO);
}

ErrorKind SystemError::Kind() const {
    switch (code_) {
        case 0:
            return ErrorKind::None;
        case ENOENT:
            return ErrorKind::NotFound;
        case EEXIST:
            return ErrorKind::Exists;
        case EACCES:
        case EPERM:
            return ErrorKind::AccessDenied;
        case ENOSPC:
        case EDQUOT:
            return ErrorKind::NoSpace;
        case EIO:
            return ErrorKind::Io;
        case EINVAL:
            return ErrorKind::Invalid;
        case ELOOP:
            return ErrorKind::Link;
        case EISDIR:
            return ErrorKind::IsFolder;
        case ENOTDIR:
            return ErrorKind::NotFolder;
        case ESTALE:
            return ErrorKind::Stale;
        case EBADF:
            return ErrorKind::Closed;
        case ECONNREFUSED:
            return ErrorKind::Refused;
        // Codes with no kind of their own, EPROTO included, all report Other.
        default:
            return ErrorKind::Other;
    }
}

std::string SystemError::Text() const {
    // No error gives empty text rather than a message for code zero.
    if (code_ == 0)
        return {};
    // The GNU strerror_r, which never fails and is safe on any thread.
    char buffer[256];
    // The returned pointer may be buffer or a static string; either is copied into the std::string
    // before buffer goes out of scope.
    return ::strerror_r(static_cast<int>(code_), buffer, sizeof buffer);
}

bool UniqueFd::CloseNative(NativeHandle handle) noexcept {
    // True only when close returns 0; the native handle is cast to int because POSIX descriptors
    // are ints.
    return ::close(static_cast<int>(handle)) == 0;
}

}  // namespace platform
