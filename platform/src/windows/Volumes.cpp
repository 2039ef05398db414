// The machine's volumes on Windows: its drives, named by their roots ("C:\"),
// their types and the room the caller may use; a path's drive by the volume
// path of where it leads.
#include "platform/Volumes.h"

#include <algorithm>
#include <cctype>

#include "Native.h"
#include "Wide.h"
#include "platform/PathText.h"

namespace platform {

namespace {

// The length of the root of an absolute path written with '\' only: "C:\"
// (3) or "\\server\share" (up to the share's end); 0 for a relative path.
std::size_t RootLength(const std::string& path) {
    // "D:\x" gives 3. The cast to unsigned char keeps bytes above 127 out of isalpha as negative
    // values.
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        path[2] == '\\')
        return 3;
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
        // For "\\srv\share\x" the server ends at the separator at 5 and the share at the one at
        // 11, so the root is "\\srv\share" with length 11.
        const std::size_t server = path.find('\\', 2);
        // An empty server name ("\\\x") or a server with no share after it is not a root.
        if (server == std::string::npos || server == 2)
            return 0;
        const std::size_t share = path.find('\\', server + 1);
        // An empty share name ("\\srv\\x") is not a root either.
        if (share == server + 1)
            return 0;
        return share == std::string::npos ? path.size() : share;
    }
    return 0;
}

// Without the long-path prefix ("\\?\C:\x" is "C:\x", "\\?\UNC\s\x" is "\\s\x").
std::string WithoutPrefix(std::string path) {
    // "\\?\UNC\" is 8 characters, and the rest gets its two leading separators back.
    if (path.rfind("\\\\?\\UNC\\", 0) == 0)
        return "\\\\" + path.substr(8);
    if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\??\\", 0) == 0)
        return path.substr(4);
    return path;
}

// Letter case as Windows ignores it in names.
std::string Folded(const std::string& text) {
    std::wstring wide = windows::Wide(text);
    if (!wide.empty())
        CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return windows::Narrow(wide);
}

// The longest root of `volumes` that is `path` or lies above it.
std::string LongestMountPrefix(const std::string& path, const std::vector<Volume>& volumes) {
    std::string best;
    for (const Volume& v : volumes) {
        // The >= lets a later root of equal length replace an earlier one, and a longer matching
        // root always wins: for "C:\m\a" with roots "C:\" and "C:\m", it picks "C:\m".
        if (IsSameOrBelow(path, v.mountPoint) && v.mountPoint.size() >= best.size())
            best = v.mountPoint;
    }
    return best;
}

// The final path of what `path` leads to: the nearest existing folder or file
// at or above it opened (links followed), its final name read from the
// handle, and the missing rest appended as written.
std::string WherePathLeads(const std::string& path) {
    // Each failed open moves the last name onto `rest`. For "C:\a\b" with only "C:\a" existing,
    // rest becomes "b" and is joined to the final path of "C:\a".
    std::string existing = NormalizePathText(path);
    std::string rest;
    const std::size_t root = RootLength(existing);
    for (;;) {
        const std::wstring wide = windows::LongPath(existing);
        const HANDLE handle =
            wide.empty() ? INVALID_HANDLE_VALUE
                         : CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, windows::kShareAll,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            std::wstring final(1024, L'\0');
            DWORD n = GetFinalPathNameByHandleW(handle, final.data(),
                                                static_cast<DWORD>(final.size()), 0);
            // A too-small buffer makes the call return the size it needs, so a second call is made
            // with that much room.
            if (n >= final.size()) {
                final.resize(n + 1);
                n = GetFinalPathNameByHandleW(handle, final.data(),
                                              static_cast<DWORD>(final.size()), 0);
            }
            CloseHandle(handle);
            if (n > 0 && n < final.size()) {
                final.resize(n);
                return NormalizePathText(JoinPath(windows::WithoutLongPrefix(final), rest));
            }
            // A path that opens but whose name cannot be read stops the walk; no higher folder is
            // tried.
            break;
        }
        const std::size_t cut = LastSeparator(existing);
        // The walk never climbs into the root. Once only "C:\" is left, or no separator remains,
        // the path as written is returned.
        if (existing.size() <= root || cut == std::string::npos || cut + 1 < root)
            break;
        const std::string name = existing.substr(cut + 1);
        rest = rest.empty() ? name : JoinPath(name, rest);
        // std::max keeps the root whole: cutting "C:\a" at 2 would leave "C:", so "C:\" is kept
        // instead.
        existing = existing.substr(0, std::max(cut, root));
    }
    return NormalizePathText(path);
}

}  // namespace

// Unifies separators to '\' and drops the long-path prefix. Rooted paths also resolve "." and ".."
// and collapse doubled separators, so "C:/a/./b/../c//" becomes "C:\a\c".
std::string NormalizePathText(const std::string& given) {
    const std::string path = WithoutPrefix(NativeSeparators(given));
    const std::size_t root = RootLength(path);
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (part.empty())
            return;
        // "." and ".." are resolved only under a root; a relative path keeps them as written. A
        // ".." at the root is dropped, so "C:\.." gives "C:\".
        if (root > 0 && part == ".") {
        } else if (root > 0 && part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else {
            parts.push_back(part);
        }
        part.clear();
    };
    for (std::size_t i = root; i < path.size(); ++i) {
        if (path[i] == '\\')
            flush();
        else
            part.push_back(path[i]);
    }
    flush();
    std::string out = path.substr(0, root);
    // A relative path keeps a leading separator (the drive's root).
    if (root == 0 && !path.empty() && path[0] == '\\')
        out = "\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A drive root already ends in '\', but a UNC root such as "\\srv\share" does not, so a
        // separator is added before its first part: "\\srv\share\x".
        if (i > 0 || (!out.empty() && out.back() != '\\'))
            out += '\\';
        out += parts[i];
    }
    return out;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty())
        return false;
    const std::string p = Folded(NormalizePathText(path));
    const std::string f = Folded(NormalizePathText(folder));
    if (p == f)
        return true;
    // The prefix must end at a separator. "C:\ab" is not below "C:\a", but "C:\a\b" is, and every
    // path on C: is below "C:\" because that root ends in '\'.
    if (p.size() <= f.size() || p.compare(0, f.size(), f) != 0)
        return false;
    return f.back() == '\\' || p[f.size()] == '\\';
}

// A relative path has no volume. Any other path is first followed through links, so it counts on
// the drive it leads to.
std::string IVolumeProvider::VolumeOf(const std::string& path) {
    if (RootLength(NormalizePathText(path)) == 0)
        return {};
    return LongestMountPrefix(WherePathLeads(path), List());
}

std::string SystemRoot() {
    wchar_t folder[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
    // The result falls back to "C:\" when the folder cannot be read, is too long, or has no drive
    // letter. Otherwise only "X:" is kept and a '\' is added.
    if (n < 3 || n > MAX_PATH || folder[1] != L':')
        return "C:\\";
    return windows::Narrow(std::wstring_view(folder, 2)) + "\\";
}

std::string SystemTempFolder() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    // A result larger than the buffer is the size needed, and a single retry uses it.
    if (n > folder.size()) {
        folder.resize(n);
        n = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    }
    if (n == 0 || n > folder.size())
        return SystemRoot();
    folder.resize(n);
    std::string text = windows::Narrow(folder);
    // A trailing separator is dropped, except from a bare drive root such as "C:\", which is 3
    // characters.
    if (text.size() > 3 && IsPathSeparator(text.back()))
        text.pop_back();
    return text;
}

RealVolumeProvider::RealVolumeProvider() = default;

// Windows has no mount table: the drives are asked for themselves.
RealVolumeProvider::RealVolumeProvider(std::string mountTablePath)
    : mountInfoPath_(std::move(mountTablePath)) {}

// The match is an exact name ignoring case, so "cifs" and "Smb" are network types while "SMB2" is
// not.
bool RealVolumeProvider::IsNetworkType(const std::string& fsType) {
    static const char* const kTypes[] = {"CIFS", "SMB", "NFS", "SMBFS", "9P", "WEBDAV"};
    const std::string folded = Folded(fsType);
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&](const char* t) { return folded == t; });
}

bool RealVolumeProvider::IsLocalDiskType(const std::string& fsType) {
    static const char* const kTypes[] = {"NTFS", "REFS", "FAT", "FAT32", "EXFAT"};
    const std::string folded = Folded(fsType);
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&](const char* t) { return folded == t; });
}

std::vector<Volume> RealVolumeProvider::List() {
    std::vector<Volume> volumes;
    std::wstring roots(256, L'\0');
    DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
    // The roots arrive as one double-null-terminated list. If the first call needs more room, one
    // retry gets it; a result still too large gives an empty list.
    if (n > roots.size()) {
        roots.resize(n);
        n = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
    }
    if (n == 0 || n > roots.size())
        return volumes;
    roots.resize(n);
    // Each root is read up to its null, and the cursor skips the root and its terminator; an empty
    // string marks the end of the list.
    for (std::size_t at = 0; at < roots.size();) {
        const std::wstring root(roots.c_str() + at);
        at += root.size() + 1;
        if (root.empty())
            break;
        const UINT type = GetDriveTypeW(root.c_str());
        // Roots with no root folder or of unknown type are left out.
        if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN)
            continue;
        Volume v;
        v.mountPoint = windows::Narrow(root);
        wchar_t fsName[MAX_PATH + 1] = {};
        // An empty removable drive has no file system to name: asked
        // without a message box, it simply fails.
        const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
        if (GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fsName,
                                  MAX_PATH + 1))
            v.fsType = windows::Narrow(fsName);
        // The caller's error mode is restored whether or not the query succeeded. On failure
        // fsType stays empty.
        SetErrorMode(oldMode);
        // Removable, optical and RAM drives are neither fixed nor network.
        v.fixedDisk = type == DRIVE_FIXED;
        v.network = type == DRIVE_REMOTE;
        volumes.push_back(v);
    }
    return volumes;
}

std::string RealVolumeProvider::VolumeOf(const std::string& path) {
    return IVolumeProvider::VolumeOf(path);
}

// This is the space the calling user may use, which a quota can make smaller than the disk's free
// space.
std::optional<std::uint64_t> RealVolumeProvider::FreeBytes(const std::string& mountPoint) {
    ULARGE_INTEGER available{};
    const std::wstring wide = windows::Wide(NativeSeparators(mountPoint));
    // An empty path or a failed query gives no value.
    if (wide.empty() || !GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace platform
