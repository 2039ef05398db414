// File identities on Windows: the volume serial number and the 128-bit file
// id of what a path opens, read from the handle.
#include "platform/FileIdentity.h"

#include "Native.h"
#include "Wide.h"
#include "platform/PathText.h"

namespace platform {

namespace {

// Opens `path` for nothing but its attributes, sharing everything: a folder
// too (backup semantics), and with `followLinks` false the reparse point
// itself rather than what it leads to.
std::optional<FileId> IdOfPath(const std::string& path, bool followLinks) {
    if (path.empty())
        return std::nullopt;
    const std::wstring wide = windows::LongPath(path);
    if (wide.empty())
        return std::nullopt;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLinks)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, windows::kShareAll,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileId> id = windows::IdOfHandle(handle);
    CloseHandle(handle);
    return id;
}

// The name as the file system compares it: Windows drops trailing dots and
// blanks from a name and, on its usual volumes, ignores letter case. Two
// names that may be one entry compare equal here (erring towards "same").
std::string ComparableName(std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    std::wstring wide = windows::Wide(name);
    if (!wide.empty())
        CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return windows::Narrow(wide);
}

}  // namespace

std::optional<FileId> EntryIdOf(const std::string& path) {
    return IdOfPath(path, false);
}

std::optional<FileId> TargetIdOf(const std::string& path) {
    return IdOfPath(path, true);
}

std::optional<EntryPlace> PlaceOf(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    std::string trimmed = path;
    while (trimmed.size() > 1 && IsPathSeparator(trimmed.back()))
        trimmed.pop_back();
    std::size_t cut = LastSeparator(trimmed);
    // "C:name" lies in the drive's current folder, "C:" itself.
    if (cut == std::string::npos && trimmed.size() > 2 && trimmed[1] == ':')
        cut = 1;
    std::string folder;
    std::string name;
    if (cut == std::string::npos) {
        folder = ".";
        name = trimmed;
    } else {
        // The separator stays with a root ("C:\", "\") so the root is meant.
        const bool root = cut == 0 || (cut == 2 && trimmed[1] == ':') || trimmed[cut] == ':';
        folder = trimmed.substr(0, root ? cut + 1 : cut);
        name = trimmed.substr(cut + 1);
    }
    // "NAME:stream" is a stream of the file NAME: the same entry.
    name = name.substr(0, name.find(':'));
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const std::optional<FileId> folderId = TargetIdOf(folder);
    if (!folderId)
        return std::nullopt;
    return EntryPlace{*folderId, ComparableName(name)};
}

}  // namespace platform
