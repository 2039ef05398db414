#pragma once
// Paths as text: the separator this system writes, the ones it accepts, and
// joining a name to a folder. Windows accepts both '\' and '/' and writes
// '\'; POSIX systems have '/' only.
#include <string>
#include <string_view>

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// The longest path the system takes, in bytes of UTF-8 (32767 UTF-16 units
// with the long-path prefix; most characters are one byte).
inline constexpr std::size_t kMaxPathBytes = 32767;
// The longest name of a folder entry, counted in UTF-16 units.
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr bool kNameLengthInUtf16 = true;
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::size_t kMaxPathBytes = 4096;  // PATH_MAX
inline constexpr std::size_t kMaxNameLength = 255;  // NAME_MAX, in bytes
inline constexpr bool kNameLengthInUtf16 = false;
#endif

constexpr bool IsPathSeparator(char c) {
    return c == '/' || (kPathSeparator == '\\' && c == '\\');
}

// Index of the last separator; npos when there is none.
inline std::size_t LastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1]))
            return i - 1;
    }
    return std::string_view::npos;
}

// The path with every separator the system accepts written as the one it
// writes ('/' becomes '\\' on Windows; unchanged elsewhere).
inline std::string NativeSeparators(std::string path) {
    for (char& c : path) {
        if (IsPathSeparator(c))
            c = kPathSeparator;
    }
    return path;
}

// The folder part of a path (before its last separator) and its name part
// (after it). A bare name has an empty folder part and is its own name part.
// Each system cuts by its own rules (a drive's root on Windows), in its
// File source.
std::string FolderPart(const std::string& path);
std::string NamePart(const std::string& path);

// The folder part with its separator, ready for a name to follow; empty for
// a bare name. `FolderPrefix(path) + name` names `name` beside `path`.
inline std::string FolderPrefix(std::string_view path) {
    const std::size_t at = LastSeparator(path);
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

// The folder holding `path`, as a folder to open: its folder part, the root
// for a name in the root, "." for a bare name (in its Folder source).
std::string FolderOf(const std::string& path);

// `folder` + separator + `name`; no second separator when the folder ends in one.
inline std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && IsPathSeparator(folder.back()))
        return folder + name;
    return folder + kPathSeparator + name;
}

}  // namespace platform
