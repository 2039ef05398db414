// The reserved-location and protected-file rules. They compare texts: the
// fields occur anywhere in the path, case-sensitively, not bounded by
// separators; only this system's own places (SystemPaths.h) look further.
#include "LocationRules.h"

#include "SystemPaths.h"
#include "platform/PathText.h"

namespace operations::detail {

namespace {

// Each name is only ever tested as the system drive, one separator and the name, found anywhere in
// the path and case-sensitively, so "C:" gives a field like "C:\bootmgr" with a backslash
// separator, and a differently cased spelling does not match.
const char* const kProtectedFileNames[] = {
    "pagefile.sys", "hiberfil.sys", "swapfile.sys", "config.sys", "bootmgr",
    "AUTOEXEC.BAT", "away.dat",     "BOOTNXT",      "gone.dat",   "BOOTSECT.BAK",
    "IO.SYS",       "MSDOS.SYS",    "NTDETECT.COM", "ntldr"};

// An empty field never matches, so an environment folder that was not captured cannot make every
// path reserved.
bool Contains(const std::string& path, const std::string& field) {
    return !field.empty() && path.find(field) != std::string::npos;
}

}  // namespace

bool IsReservedLocation(const std::string& givenPath, const SystemLocations& l,
                        platform::IVolumeProvider& volumes) {
    const std::string path = RuleText(givenPath);
    if (Contains(path, l.allUsersProfile) || Contains(path, l.windowsFolder) ||
        Contains(path, l.programFolder) || Contains(path, l.programFilesX86) ||
        Contains(path, l.programFiles))
        return true;
    const std::string separator(1, platform::kPathSeparator);
    if (!l.systemDrive.empty()) {
        // Only the drive root itself is caught here: both "C:" and "C:" plus one separator match
        // exactly, while "C:" followed by a folder name does not.
        if (path == l.systemDrive || path == l.systemDrive + separator)
            return true;
        if (Contains(path, l.systemDrive + separator + "System Volume Information"))
            return true;
    }
    // The drive letter is the path's first character, whatever it is: for "E:\x\System Volume
    // Information" (backslash separator) the field is "E:\System Volume Information", which is not
    // contained, while "E:\System Volume Information\y" matches.
    if (!path.empty() &&
        Contains(path, std::string(1, path[0]) + ":" + separator + "System Volume Information"))
        return true;
    return IsSystemReservedPath(path, volumes);
}

bool IsProtectedSystemFile(const std::string& givenPath, const std::string& systemDrive,
                           const std::string& swapsFile) {
    const std::string path = RuleText(givenPath);
    if (!systemDrive.empty()) {
        for (const char* name : kProtectedFileNames) {
            if (Contains(path, systemDrive + platform::kPathSeparator + name))
                return true;
        }
    }
    return IsSystemProtectedFile(path, swapsFile);
}

}  // namespace operations::detail
