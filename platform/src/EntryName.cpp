// The names a folder entry may take. A name from a container is placed in the
// container's folder; anything that would let the system read it as a path,
// a device or a different name is refused rather than repaired.
#include "platform/EntryName.h"

#include <array>

#include "platform/Text.h"

namespace platform {

namespace {

// Windows maps these to devices in any folder, whatever extension follows.
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDeviceName(std::string_view name) {
    // The part before the first dot, blanks at its end ignored ("CON .txt").
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (std::string_view device : kDeviceNames) {
        if (EqualsNoCase(base, device))
            return true;
    }
    return false;
}

}  // namespace

NameVerdict JudgeEntryName(std::string_view name, NameRules rules) {
    if (name.empty())
        return NameVerdict::Empty;
    if (name == "." || name == "..")
        return NameVerdict::DotName;
    const bool windows = rules == NameRules::Windows;
    if (name.find('/') != std::string_view::npos ||
        (windows && name.find('\\') != std::string_view::npos))
        return NameVerdict::Separator;
    if (name.find('\0') != std::string_view::npos)
        return NameVerdict::NulByte;
    if (!windows)
        return NameVerdict::Plain;
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':')
        return NameVerdict::DriveLetter;
    if (name.find(':') != std::string_view::npos)
        return NameVerdict::StreamColon;
    if (IsDeviceName(name))
        return NameVerdict::DeviceName;
    if (name.back() == '.')
        return NameVerdict::TrailingDot;
    if (name.back() == ' ')
        return NameVerdict::TrailingBlank;
    return NameVerdict::Plain;
}

}  // namespace platform
