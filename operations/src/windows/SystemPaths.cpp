// The path rules' Windows part: the environment folders are the whole
// reserved-location rule and the system drive's names the whole protected
// list; UNC paths are network paths by their text; a shortcut is a ".lnk"
// file, read through the shell's link object (Shortcut.cpp).
#include "SystemPaths.h"

#include "platform/PathText.h"
#include "platform/Text.h"

namespace operations::detail {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::EqualsNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

std::string RuleText(const std::string& path) {
    const std::string text = platform::NativeSeparators(path);
    // "\\?\" and "\\.\" hand the rest to the system as it stands; the rules
    // speak of the ordinary spelling.
    if (StartsWithNoCase(text, "\\\\?\\UNC\\") || StartsWithNoCase(text, "\\\\.\\UNC\\"))
        return "\\\\" + text.substr(8);
    if ((text.rfind("\\\\?\\", 0) == 0 || text.rfind("\\\\.\\", 0) == 0) && text.size() >= 6 &&
        IsAsciiLetter(text[4]) && text[5] == ':')
        return text.substr(4);
    return text;
}

bool IsSystemReservedPath(const std::string&, platform::IVolumeProvider&) {
    return false;
}

bool IsSystemProtectedFile(const std::string&, const std::string&) {
    return false;
}

bool IsNetworkPathText(const std::string& path) {
    // A UNC path: two separators, then a server. "\\?\C:\" and "\\.\" device
    // paths are local; "\\?\UNC\" is a UNC path written long.
    const std::string text = RuleText(path);
    if (text.rfind("\\\\?\\", 0) == 0 || text.rfind("\\\\.\\", 0) == 0)
        return false;
    return text.size() > 2 && text.rfind("\\\\", 0) == 0 && text[2] != '\\';
}

bool MayBeShortcut(const std::string& path) {
    return platform::EndsWithNoCase(path, ".lnk");
}

}  // namespace operations::detail
