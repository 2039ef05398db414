#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace platform {

std::optional<FileIdentity> TargetIdentityOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<EntryPlace> PlaceOf(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    std::string trimmed = path;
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
    const std::optional<FileIdentity> folderId = TargetIdentityOf(folder);
    if (!folderId)
        return std::nullopt;
    return EntryPlace{*folderId, name};
}

bool MayReachSameFile(const std::string& candidate, const std::string& guarded) {
    auto entryOf = [](const std::string& path) -> std::optional<FileIdentity> {
        const std::optional<FileInfo> info = InfoOf(path);
        return info ? std::optional<FileIdentity>(info->identity) : std::nullopt;
    };
    const std::optional<FileIdentity> ids[2][2] = {
        {entryOf(candidate), TargetIdentityOf(candidate)},
        {entryOf(guarded), TargetIdentityOf(guarded)}};
    for (const auto& a : ids[0]) {
        for (const auto& b : ids[1]) {
            if (a && b && *a == *b)
                return true;
        }
    }
    // Names that do not exist (yet) are compared by where they would be.
    const std::optional<EntryPlace> a = PlaceOf(candidate);
    const std::optional<EntryPlace> b = PlaceOf(guarded);
    return a && b && *a == *b;
}

}  // namespace platform
