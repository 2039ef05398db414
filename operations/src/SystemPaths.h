#pragma once
// The system's part of the path rules (LocationRules.cpp holds the rules the
// environment folders and the protected names give on every system).
#include <string>

#include "platform/Volumes.h"

namespace operations::detail {

// The text the path rules compare: the system's own separators, and on
// Windows without the long-path prefix ("\\?\C:\x" is "C:\x", "\\?\UNC\s\x"
// is "\\s\x"), so no spelling of a path slips past a rule.
std::string RuleText(const std::string& path);

// This system's own reserved places beyond the environment folders: on
// POSIX systems the root, the system folders and every volume's lost+found;
// none on Windows, where the environment folders are the whole rule.
bool IsSystemReservedPath(const std::string& path, platform::IVolumeProvider& volumes);

// This system's own protected files beyond the fourteen names of the system
// drive: on POSIX systems the active swap files listed in `swapsFile` (empty:
// the system's own list); none on Windows.
bool IsSystemProtectedFile(const std::string& path, const std::string& swapsFile);

// Whether the text names a network path by its form alone: "//server" on
// POSIX systems; a UNC path ("\\server\share", "\\?\UNC\", either separator)
// on Windows.
bool IsNetworkPathText(const std::string& path);

// Whether `path` can be a shortcut at all: on Windows a name ending in
// ".lnk" (any letter case); on POSIX systems, where a symbolic link is the
// shortcut, any name.
bool MayBeShortcut(const std::string& path);

// The target of the shortcut at `path` (a shell link on Windows, a symbolic
// link elsewhere), absolute; empty when it is none or cannot be read. May
// throw; the caller logs that.
std::string ShortcutTarget(const std::string& path);

}  // namespace operations::detail
