/*
 * Translates between the platform's ErrorKind values and the Windows error codes a SystemError
 * holds, and gives a code's system text and the native close behind UniqueFd. Of turns a kind into
 * a code through windows::ErrorCodeOf. Kind folds several Win32 codes into each kind and maps
 * every unlisted code to Other, so a code that Of produces need not come back as the same kind.
 * Text and Kind both read code_ as a DWORD.
 */
#include "platform/SystemError.h"

#include <windows.h>

#include "Native.h"
#include "Wide.h"

namespace platform {

SystemError SystemError::Of(ErrorKind kind) {
    return SystemError(static_cast<long>(windows::ErrorCodeOf(kind)));
}

ErrorKind SystemError::Kind() const {
    // Network paths that cannot be reached (bad net path or share name) count as NotFound, the
    // same as a missing file or drive.
    switch (static_cast<DWORD>(code_)) {
        case ERROR_SUCCESS:
            return ErrorKind::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ErrorKind::NotFound;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return ErrorKind::Exists;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_WRITE_PROTECT:
            return ErrorKind::AccessDenied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        // The windows:: constants come from Native.h and stand beside the standard ERROR_ names in
        // the same switch.
        case windows::kDiskQuotaExceeded:
            return ErrorKind::NoSpace;
        case ERROR_IO_DEVICE:
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
            return ErrorKind::Io;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_FUNCTION:
            return ErrorKind::Invalid;
        case ERROR_CANT_ACCESS_FILE:
        case windows::kReparsePointEncountered:
        case ERROR_CANT_RESOLVE_FILENAME:
            return ErrorKind::Link;
        case windows::kDirectoryNotSupported:
            return ErrorKind::IsFolder;
        case ERROR_DIRECTORY:
            return ErrorKind::NotFolder;
        case ERROR_FILE_INVALID:
            return ErrorKind::Stale;
        case ERROR_INVALID_HANDLE:
            return ErrorKind::Closed;
        case ERROR_CONNECTION_REFUSED:
        case ERROR_PIPE_BUSY:
            return ErrorKind::Refused;
        default:
            return ErrorKind::Other;
    }
}

std::string SystemError::Text() const {
    // A zero code (ERROR_SUCCESS) gives empty text, so success carries no message.
    if (code_ == 0)
        return {};
    return windows::ErrorText(static_cast<unsigned long>(code_));
}

bool UniqueFd::CloseNative(NativeHandle handle) noexcept {
    // CloseHandle's BOOL becomes a bool, and false means the close failed.
    return CloseHandle(windows::H(handle)) != FALSE;
}

}  // namespace platform
