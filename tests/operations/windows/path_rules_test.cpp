// The path rules on Windows: the environment folders, the system drive's
// root, "System Volume Information" and protected names, whatever separator
// or long-path spelling a path comes in; UNC paths as network paths; ".lnk"
// shortcuts read through the shell's link object.
#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>

#include "../../platform/windows/WindowsTestSupport.h"
#include "LocationRules.h"
#include "SystemPaths.h"
#include "TestEnv.h"
#include "platform/PathText.h"
#include "platform/Text.h"
#include "platform/Volumes.h"

namespace {

using operations::SystemLocations;
namespace detail = operations::detail;

// System drive C:, Windows in C:\Windows, the program in C:\Program Files\Suite.
SystemLocations Machine() {
    // programFolder is on D:, so the D:\Tools\Suite cases are refused through the program folder
    // and not through the system drive.
    SystemLocations l;
    l.allUsersProfile = "C:\\ProgramData";
    l.windowsFolder = "C:\\Windows";
    l.programFiles = "C:\\Program Files";
    l.programFilesX86 = "C:\\Program Files (x86)";
    l.systemDrive = "C:";
    l.programFolder = "D:\\Tools\\Suite";
    return l;
}

// refused is the value the checked function is expected to return for path.
struct PathCase {
    const char* path;
    bool refused;
};

TEST(WindowsPathRules, ReservedLocationsInEverySpelling) {
    const PathCase cases[] = {
        {"C:\\Windows\\System32\\drivers\\x.sys", true},
        {"C:\\WindowsOld", true},             // containment is not bounded by separators
        {"c:\\windows\\x.txt", false},        // case-sensitive
        {"C:/Windows/x.txt", true},           // either separator
        {"\\\\?\\C:\\Windows\\x.txt", true},  // the long-path spelling
        {"D:\\Tools\\Suite", true},
        {"D:\\Tools\\Suite\\sub\\x.txt", true},
        {"C:\\Program Files (x86)\\Old", true},
        {"C:\\ProgramData\\x", true},
        {"C:", true},
        {"C:\\", true},
        {"C:/", true},
        {"\\\\?\\C:\\", true},
        {"C:\\Data", false},
        {"C:\\Data\\System Volume Information", false},  // rules 7 and 8 name the root only
        {"D:\\System Volume Information\\x", true},
        {"D:/System Volume Information", true},
        {"\\\\?\\E:\\System Volume Information", true},
        {"D:\\Data\\x.txt", false},
        {"\\\\server\\share\\x.txt", false},
    };
    const SystemLocations l = Machine();
    platform::FakeVolumeProvider volumes;
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(detail::IsReservedLocation(c.path, l, volumes), c.refused);
    }
}

TEST(WindowsPathRules, AnEmptyFieldMatchesNothing) {
    platform::FakeVolumeProvider volumes;
    // A default SystemLocations has every field empty. The cases show an empty field matches
    // nothing; otherwise, as a prefix, it would contain every path.
    EXPECT_FALSE(detail::IsReservedLocation("C:\\Windows\\x", SystemLocations{}, volumes));
    EXPECT_FALSE(detail::IsReservedLocation("C:\\", SystemLocations{}, volumes));
    EXPECT_FALSE(detail::IsProtectedSystemFile("C:\\pagefile.sys", "", ""));
}

// The system drive is passed as "C:", so the same names on D: or below C:\Temp are not refused.
// The names match with case (BOOTSECT.BAK but not bootsect.bak) and by prefix (pagefile.sys.old).
TEST(WindowsPathRules, ProtectedFilesOnlyOnTheSystemDrive) {
    const PathCase cases[] = {
        {"C:\\pagefile.sys", true},  {"C:\\pagefile.sys.old", true}, {"C:/hiberfil.sys", true},
        {"\\\\?\\C:\\ntldr", true},  {"C:\\BOOTSECT.BAK", true},     {"C:\\bootsect.bak", false},
        {"D:\\pagefile.sys", false}, {"C:\\Temp\\ntldr", false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(detail::IsProtectedSystemFile(c.path, "C:", ""), c.refused);
    }
}

// Two leading separators of either kind followed by a server count as a network path, and so does
// \\?\UNC in any case. The device forms \\?\C: and \\.\C:, a bare "\\", and three leading
// backslashes do not.
TEST(WindowsPathRules, NetworkPathsByTheirText) {
    const PathCase cases[] = {
        {"\\\\server\\share", true},
        {"\\\\server\\share\\folder\\x.txt", true},
        {"//server/share/x.txt", true},
        {"\\/server\\share", true},
        {"\\\\?\\UNC\\server\\share\\x", true},
        {"\\\\?\\unc\\server\\share", true},
        {"\\\\?\\C:\\x.txt", false},
        {"\\\\.\\C:\\x.txt", false},
        {"C:\\x.txt", false},
        {"\\x.txt", false},
        {"\\\\", false},
        {"\\\\\\x", false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(detail::IsNetworkPathText(c.path), c.refused);
    }
}

// The ".lnk" ending is matched ignoring case and only at the very end of the name. A bare name
// "lnk" with no dot is not taken as a shortcut.
TEST(WindowsPathRules, OnlyLnkFilesAreShortcuts) {
    EXPECT_TRUE(detail::MayBeShortcut("C:\\x\\a.lnk"));
    EXPECT_TRUE(detail::MayBeShortcut("C:\\x\\a.LNK"));
    EXPECT_FALSE(detail::MayBeShortcut("C:\\x\\a.lnk.txt"));
    EXPECT_FALSE(detail::MayBeShortcut("C:\\x\\lnk"));
}

// A shell link to `target`, saved at `linkPath` the way the shell saves one.
bool SaveShortcut(const std::string& linkPath, const std::string& target) {
    // COM is initialized and uninitialized within this one call. A failed initialization returns
    // false before any object is made, so CoUninitialize runs only when initialization succeeded.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return false;
    bool saved = false;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->SetPath(wintest::Wide(target).c_str())) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            // The shell link is saved through its IPersistFile. Both interfaces are released on
            // every path that obtained them.
            saved = SUCCEEDED(file->Save(wintest::Wide(linkPath).c_str(), TRUE));
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return saved;
}

TEST(WindowsPathRules, ShortcutTargetIsReadNotFollowed) {
    testenv::Sandbox sandbox;
    // The sandbox root is converted to backslashes, so target is spelled the way the shell stores
    // it. The link name has a space and an uppercase .LNK ending.
    const std::string folder = platform::NativeSeparators(sandbox.Root());
    const std::string target = folder + "\\target.txt";
    testenv::WriteFile(target, "plain");
    const std::string link = folder + "\\to target.LNK";
    ASSERT_TRUE(SaveShortcut(link, target));
    // The comparison ignores case, so only a different target, not different letter case, fails
    // it.
    EXPECT_TRUE(platform::EqualsNoCase(detail::ShortcutTarget(link), target));

    // Anything that is no shell link reads as no target.
    const std::string notALink = folder + "\\plain.lnk";
    // A .lnk file holding plain text and a missing .lnk file both yield an empty target instead of
    // an error.
    testenv::WriteFile(notALink, "not a shell link");
    EXPECT_EQ(detail::ShortcutTarget(notALink), "");
    EXPECT_EQ(detail::ShortcutTarget(folder + "\\missing.lnk"), "");
}

}  // namespace
