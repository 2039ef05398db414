#pragma once
// Inside the Windows platform layer only: HANDLEs and error codes as the
// layer's own handle and error types carry them, long paths, the NT calls
// that open, rename and delete relative to a held folder, and the access
// lists the layer gives files.
#include <windows.h>

#include <winternl.h>

#include <optional>
#include <string>

#include "platform/Failure.h"
#include "platform/FileIdentity.h"
#include "platform/Permissions.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

namespace platform::windows {

// Error codes newer than this SDK's headers: ERROR_REPARSE_POINT_ENCOUNTERED,
// ERROR_DISK_QUOTA_EXCEEDED and ERROR_DIRECTORY_NOT_SUPPORTED.
constexpr DWORD kReparsePointEncountered = 4395;
constexpr DWORD kDiskQuotaExceeded = 1295;
constexpr DWORD kDirectoryNotSupported = 336;

// Every file open shares reading, writing and deleting with other openers,
// as POSIX systems do: a file the job holds can still be renamed or deleted
// by the job itself through another handle.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE H(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

inline NativeHandle N(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return NativeHandle::Invalid;
    return static_cast<NativeHandle>(reinterpret_cast<std::intptr_t>(handle));
}

inline SystemError LastError() {
    return SystemError(static_cast<long>(GetLastError()));
}

inline SystemError FromStatus(NTSTATUS status) {
    return SystemError(static_cast<long>(RtlNtStatusToDosError(status)));
}

// The path as the W functions take it: absolute, '\' throughout, "." and
// ".." taken out, and the long-path prefix ("\\?\", "\\?\UNC\") so no length
// limit and no device-name rule applies. Empty when it cannot be made.
std::wstring LongPath(const std::string& path);
// The same without the prefix, in UTF-8: what messages show.
std::string FullPathText(const std::string& path);
// "\\?\C:\x" or "\\?\UNC\s\x" from GetFinalPathNameByHandleW back to "C:\x"
// or "\\s\x".
std::string WithoutLongPrefix(const std::wstring& path);

// Opens `name` (a single name) inside the folder `root`, as NtCreateFile does
// with a root directory: the name is looked up in that very folder, whatever
// the folder is called by now. `options` are NtCreateFile's create options.
// The handle, or nullopt with *status.
std::optional<HANDLE> OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access,
                                   ULONG disposition, ULONG options, NTSTATUS* status,
                                   PSECURITY_DESCRIPTOR security = nullptr,
                                   ULONG attributes = FILE_ATTRIBUTE_NORMAL);
// Another handle on the same open file with other rights (ReOpenFile's way:
// an empty name relative to the handle).
HANDLE Reopen(HANDLE handle, ACCESS_MASK access, NTSTATUS* status);
// Renames the open file to `name` in the folder `folder`; `replace`: over a
// file of that name. NtSetInformationFile with a root directory.
NTSTATUS RenameHandle(HANDLE file, HANDLE folder, const std::wstring& name, bool replace);
// Deletes the open file: at once where the file system deletes the POSIX way
// (the name goes now, the data with the last handle), else when the last
// handle closes. A read-only attribute is cleared first. The handle needs
// DELETE and FILE_WRITE_ATTRIBUTES.
SystemError DeleteHandle(HANDLE file);

// What the handle is: the volume serial and the 128-bit file id.
std::optional<FileId> IdOfHandle(HANDLE handle);
struct HandleInfo {
    FileId identity;
    DWORD attributes = 0;
    bool disk = false;  // a file on a disk (not a pipe, console or device)
    std::uint64_t size = 0;
    std::int64_t modifiedTime = 0;
    std::int64_t creationTime = 0;
};
std::optional<HandleInfo> InfoOfHandle(HANDLE handle);
// The handle's attributes and access list as a Permissions value (the
// access list when the handle may read it).
Permissions PermissionsOfHandle(HANDLE handle, DWORD attributes);
// Seconds since 1970 from a FILETIME's 100-nanosecond ticks since 1601.
std::int64_t UnixSeconds(const LARGE_INTEGER& ticks);

// The security descriptor that makes a file or folder private: a protected
// access list for this process's user, SYSTEM and the administrators (for a
// folder, inherited by what is made in it). Made once; null when it cannot be.
PSECURITY_DESCRIPTOR PrivateSecurity();
// The descriptor a new file of these permissions gets: private ones
// PrivateSecurity(); others none, so the folder's inheritable entries apply.
PSECURITY_DESCRIPTOR SecurityFor(const Permissions& permissions);
// Whether the access list lets anyone but this process's user, SYSTEM and
// the administrators have any of `rights`.
bool GrantsOthers(PACL dacl, ACCESS_MASK rights);
// Whether `sid` is this process's user, SYSTEM or the administrators.
bool IsUserSystemOrAdministrators(PSID sid);
// Gives the open file `permissions` (its access list and read-only attribute).
SystemError ApplyPermissions(HANDLE handle, const Permissions& permissions);

// The system's error of this kind (SystemError::Of).
DWORD ErrorCodeOf(ErrorKind kind);

}  // namespace platform::windows
