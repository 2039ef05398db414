#pragma once
// Whether a name taken from outside (a container's stored name) may name a
// file directly inside a folder on a system, and if not, why. The rules of
// both systems are here so each can be checked anywhere; the program uses
// its own system's (kSystemNameRules).
#include <string_view>

#include "platform/PathText.h"

namespace platform {

enum class NameRules {
    Posix,    // '/' and NUL are the only bytes a name cannot hold
    Windows,  // plus '\', ':', device names and an end in a dot or blank
};

inline constexpr NameRules kSystemNameRules =
    kPathSeparator == '\\' ? NameRules::Windows : NameRules::Posix;

enum class NameVerdict {
    Plain,         // names one file in the folder, as it stands
    Empty,         // no name at all
    DotName,       // "." or "..": the folder itself or its parent
    Separator,     // holds a separator: it would reach another folder
    NulByte,       // holds NUL: the system would see a shorter name
    DriveLetter,   // "C:...": relative to a drive, not to the folder
    StreamColon,   // another ':': a stream of a file, not a file
    DeviceName,    // CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without an extension
    TrailingDot,   // the system would drop the dot and make another name
    TrailingBlank  // the same for a blank
};

NameVerdict JudgeEntryName(std::string_view name, NameRules rules = kSystemNameRules);

}  // namespace platform
