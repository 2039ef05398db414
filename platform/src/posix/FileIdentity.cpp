/*
 * Maps paths to identities built from the device and inode numbers that stat reports, with zero in
 * the middle field. EntryIdOf uses lstat, so a symbolic link gives its own identity, while
 * TargetIdOf follows links; both give nothing for an empty path or a failed call. PlaceOf pairs a
 * path's final name with its folder's followed identity.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

#include "platform/File.h"

namespace platform {

namespace {

FileId IdOf(const struct stat& st) {
    return FileId(static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino));
}

}  // namespace

std::optional<FileId> EntryIdOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return IdOf(st);
}

std::optional<FileId> TargetIdOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return IdOf(st);
}

std::optional<EntryPlace> PlaceOf(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    std::string trimmed = path;
    // Trailing slashes go first, so "a/b/" names b in a; a lone "/" stays, then yields an empty
    // name and so nothing.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    std::string folder;
    if (slash == std::string::npos)
        folder = ".";
    else if (slash == 0)
        folder = "/";
    else
        folder = trimmed.substr(0, slash);
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const std::optional<FileId> folderId = TargetIdOf(folder);
    if (!folderId)
        return std::nullopt;
    return EntryPlace{*folderId, name};
}

}  // namespace platform
