#pragma once
// What the file and folder tests do differently per system: making links,
// marking a file's permissions in a way a copy must carry, and telling a
// private file from one others may read.
#include <filesystem>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/Text.h"
#else
#include <sys/stat.h>
#endif

namespace filetest {

#ifdef _WIN32

inline std::wstring Wide(const std::string& text) {
    std::string native = text;
    for (char& c : native) {
        if (c == '/')
            c = '\\';
    }
    const std::u16string units = platform::Utf8ToUtf16(native);
    return std::wstring(units.begin(), units.end());
}

// Wine 8 makes no reparse points (its CreateSymbolicLinkW reports success and
// makes nothing), so a test of links can only run on Windows itself.
constexpr const char* kNoLinks =
    "this system makes no symbolic links (Wine makes no reparse points)";

// Wine renames and deletes by the name a folder had when it was opened, so
// a held folder that is moved loses its renames and deletions there.
constexpr const char* kNoMovedFolders =
    "Wine renames and deletes in a held folder by the name it was opened by";
inline bool HeldFolderSurvivesItsMove() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

// A symbolic link at `link` to `target`; false when the system made none.
inline bool MakeLink(const std::string& target, const std::string& link) {
    const bool folder = std::filesystem::is_directory(Wide(target));
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(), flags))
        return false;
    const DWORD attributes = GetFileAttributesW(Wide(link).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The mark a copy must carry: the read-only attribute.
inline void MarkPermissions(const std::string& path) {
    SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
}
inline bool HasMarkedPermissions(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
inline void MakeReadOnly(const std::string& path) {
    MarkPermissions(path);
}

// Whether the file opened as `handle` at `path` is closed: nobody holds it
// when it opens with no sharing at all. (Handle values are no proof here:
// Windows hands a closed one's value out again at once, to the thread
// library's own events among others.)
inline bool IsClosed(platform::NativeHandle, const std::string& path) {
    const HANDLE handle =
        CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

#else

constexpr const char* kNoLinks = "this system makes no symbolic links";
constexpr const char* kNoMovedFolders = "";
inline bool HeldFolderSurvivesItsMove() {
    return true;
}

inline bool MakeLink(const std::string& target, const std::string& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

// The mark a copy must carry: rights of the group (0640) and a set-user-id bit,
// which a copy must drop.
inline void MarkPermissions(const std::string& path) {
    ::chmod(path.c_str(), 04640);
}
inline bool HasMarkedPermissions(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0640;
}
inline void MakeReadOnly(const std::string& path) {
    ::chmod(path.c_str(), 0400);
}

// Whether the file opened as `handle` at `path` is closed.
inline bool IsClosed(platform::NativeHandle handle, const std::string&) {
    return !testenv::IsOpenHandle(handle);
}

#endif

// Names that are no single entry of a folder.
inline const std::vector<std::string> kNotPlainNames = {
    "",
    ".",
    "..",
    "../other/victim",
    "a/b",
#ifdef _WIN32
    // The other separator, a stream of an existing file, a drive.
    "..\\other\\victim",
    "renamed:stream",
    "C:renamed",
#endif
};

// Whether only the owner (and on Windows SYSTEM and the administrators) may
// read the file or folder at `path`.
inline bool IsPrivate(const std::string& path) {
    const std::optional<platform::FileInfo> info = platform::TargetInfoOf(path);
    return info && !info->permissions.OthersMayRead();
}

// True when the words are the system's own for `error`: its text, as the
// file layer gives it (on Linux, exactly the C library's).
inline bool SystemsOwnWords(const std::string& words, platform::FileError error) {
#ifdef _WIN32
    return words == platform::FileErrorText(error) && !words.empty() &&
           words.rfind("error ", 0) != 0;
#else
    switch (error) {
        case platform::FileError::AccessDenied:
            return words == "Permission denied";
        case platform::FileError::ReadOnlyVolume:
            return words == "Read-only file system";
        case platform::FileError::NoSpace:
            return words == "No space left on device";
        case platform::FileError::DeviceError:
            return words == "Input/output error";
    }
    return false;
#endif
}

}  // namespace filetest
