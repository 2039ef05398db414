// The path rules' POSIX part: the system folders, lost+found, the active
// swap files, "//" paths and symbolic links as shortcuts.
#include "SystemPaths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/File.h"
#include "platform/PathText.h"

namespace operations::detail {

namespace {

// System folders of this platform, reserved with everything below them.
const char* const kReservedFolders[] = {"/bin",   "/boot",   "/dev", "/etc",  "/lib", "/lib32",
                                        "/lib64", "/libx32", "/opt", "/proc", "/run", "/sbin",
                                        "/srv",   "/sys",    "/usr", "/var"};

// /proc/swaps escapes blanks in names as \040.
std::string UnescapeOctal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape is a backslash and three octal digits; anything else is copied unchanged. For
        // example, "my\040swap" becomes "my swap".
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            bool octal = digits.size() == 3;
            for (char c : digits)
                octal = octal && c >= '0' && c <= '7';
            if (octal) {
                // Base 8: "040" gives 32, a blank.
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::string RuleText(const std::string& path) {
    return platform::NativeSeparators(path);
}

bool IsSystemReservedPath(const std::string& path, platform::IVolumeProvider& volumes) {
    // This platform's system folders, as whole components.
    const std::string normalized = platform::NormalizePathText(path);
    // An empty or relative path is never reserved.
    if (normalized.empty() || normalized[0] != '/')
        return false;
    if (normalized == "/")
        return true;
    for (const char* folder : kReservedFolders) {
        if (platform::IsSameOrBelow(normalized, folder))
            return true;
    }
    // Every volume's lost+found is reserved, so "/mnt/data/lost+found/x" is reserved when a volume
    // is mounted at /mnt/data.
    for (const platform::Volume& v : volumes.List()) {
        if (platform::IsSameOrBelow(normalized, platform::JoinPath(v.mountPoint, "lost+found")))
            return true;
    }
    return false;
}

bool IsSystemProtectedFile(const std::string& path, const std::string& swapsFile) {
    // The active swap files.
    const std::string normalized = platform::NormalizePathText(path);
    // An empty name means the live /proc/swaps. A file that cannot be opened yields no lines, so
    // nothing is protected.
    std::ifstream swaps(swapsFile.empty() ? std::string("/proc/swaps") : swapsFile);
    std::string line;
    bool header = true;
    while (std::getline(swaps, line)) {
        if (header) {  // "Filename Type Size Used Priority"
            header = false;
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        // Blank lines have no name and are skipped.
        if (!(fields >> name))
            continue;
        // Only the first field, the swap file's name, is compared, unescaped and normalized like
        // the path. An empty path matches nothing.
        if (!normalized.empty() && platform::NormalizePathText(UnescapeOctal(name)) == normalized)
            return true;
    }
    return false;
}

bool IsNetworkPathText(const std::string& path) {
    // A prefix test: only a path that begins with "//" counts.
    return path.rfind("//", 0) == 0;
}

bool MayBeShortcut(const std::string&) {
    // Any path may be a symbolic link, so ShortcutTarget makes the real check.
    return true;
}

std::string ShortcutTarget(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    // A path that is not a link, or cannot be read, gives no target.
    if (ec || target.empty())
        return {};
    std::string text = target.string();
    // A relative target is joined to the link's folder: "/a/l" pointing at "c" becomes "/a/c".
    if (text[0] != '/')
        text = platform::JoinPath(platform::FolderPart(path), text);
    return platform::NormalizePathText(text);
}

}  // namespace operations::detail
