/*
 * Checks the dialog's path rules: which locations count as reserved by the operating system, which
 * files are protected, which paths are network paths and which symbolic links point into the
 * program folder. GetEnviormentVariablesForAllMachine copies the Windows-style variables into
 * job.systemLocations, so each test calls it after changing the environment and before checking
 * paths. The fixture's volumes list supplies the mount points used as volume roots and network
 * shares.
 */
#include <cstdlib>
#include <filesystem>

#include "OpsTestSupport.h"
#include "platform/Text.h"

namespace {

using operations::CKorvaneCryptDlg;

// One path and whether the rule under test should hold for it.
struct PathCase {
    const char* path;
    bool expected;
};

class PathRulesTest : public opstest::OpsTest {
  protected:
    // The Windows-style variables are cleared before and after each test, so a value set in one
    // test never reaches another.
    PathRulesTest() {
        for (const char* name : kWindowsVariables)
            unsetenv(name);
    }
    ~PathRulesTest() override {
        for (const char* name : kWindowsVariables)
            unsetenv(name);
    }

    static constexpr const char* kWindowsVariables[] = {"ALLUSERSPROFILE", "windir", "ProgramFiles",
                                                        "ProgramFiles(x86)", "SystemDrive"};
};

// A Windows-style machine: system drive C:, Windows folder C:/Windows and the
// program in C:/Program Files/Suite (ProgramFiles unset, so the program
// folder rule is seen on its own).
TEST_F(PathRulesTest, ReservedLocationsWithWindowsEnvironment) {
    setenv("SystemDrive", "C:", 1);
    setenv("windir", "C:/Windows", 1);
    setenv("ALLUSERSPROFILE", "C:/ProgramData", 1);
    setenv("KORVANE_PROGRAM_DIR", "C:/Program Files/Suite", 1);
    // The rules work from the copies taken here, so this call has to come after every change to
    // the environment.
    dlg.GetEnviormentVariablesForAllMachine();
    EXPECT_EQ(dlg.job.systemLocations.programFolder, "C:/Program Files/Suite");
    // With neither ProgramFiles nor ProgramFiles(x86) set, the x86 location stays empty.
    EXPECT_EQ(dlg.job.systemLocations.programFilesX86, "");

    // The drive root is reserved with or without its slash while C:/Data is not, and the program
    // folder is reserved itself as well as everything below it.
    const PathCase cases[] = {
        {"C:/Windows/System32/drivers/x.sys", true},
        {"C:/WindowsOld/x.txt", true},         // containment is not bounded by separators
        {"c:/windows/system32/x.dll", false},  // case-sensitive
        {"C:/ProgramData/Suite/db", true},
        {"C:/Program Files/Suite", true},
        {"C:/Program Files/Suite/sub/x.txt", true},
        {"C:/Program Files/Other/x.txt", false},
        {"C:", true},
        {"C:/", true},
        {"C:/Data", false},
        {"C:/System Volume Information/x", true},
        // Only the volume roots' folders are named by the rules.
        {"C:/Data/System Volume Information", false},
        {"D:/System Volume Information", true},  // the path's own drive
        {"D:/System Volume Information/x", true},
        {"D:/Data/x.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dlg.IsPathBelongsToOSReservDirectory(c.path), c.expected) << c.path;
    }
}

// With ProgramFiles(x86) unset, the x86 location takes the value of ProgramFiles, so all of
// C:/Program Files becomes reserved and not just the program's own folder.
TEST_F(PathRulesTest, ProgramFilesX86FallsBackToProgramFiles) {
    setenv("ProgramFiles", "C:/Program Files", 1);
    dlg.GetEnviormentVariablesForAllMachine();
    EXPECT_EQ(dlg.job.systemLocations.programFilesX86, "C:/Program Files");
    EXPECT_TRUE(dlg.IsPathBelongsToOSReservDirectory("C:/Program Files/Other/x.txt"));

    setenv("ProgramFiles(x86)", "C:/Program Files (x86)", 1);
    // Once ProgramFiles(x86) is set and read again, its own folder is reserved.
    dlg.GetEnviormentVariablesForAllMachine();
    EXPECT_TRUE(dlg.IsPathBelongsToOSReservDirectory("C:/Program Files (x86)/Old/x.txt"));
}

// Linux folders match whole path components after . and .. are resolved, so
// /home/u/../../etc/shadow is /etc/shadow and reserved, while /etcetera and a nested etc are not.
// lost+found counts only directly under a listed mount point, and /var/tmp is reserved while /tmp
// is not.
TEST_F(PathRulesTest, ReservedLinuxFoldersAsWholeComponents) {
    // Each volume entry starts with its mount point and its filesystem type.
    volumes.Add({"/", "ext4", true, false}, 0);
    volumes.Add({"/mnt/data", "xfs", true, false}, 0);
    dlg.GetEnviormentVariablesForAllMachine();  // nothing set: only the program folder

    const PathCase cases[] = {
        {"/", true},
        {"//", true},
        {"/etc", true},
        {"/etc/passwd", true},
        {"/etc/", true},
        {"/usr/local/bin/tool", true},
        {"/var/tmp/x", true},
        {"/opt/app/x", true},
        {"/home/u/../../etc/shadow", true},
        {"/home/u/./docs/../x.txt", false},
        {"/etcetera/x", false},
        {"/optional/x", false},
        {"/home/u/etc/x", false},
        {"/home/u/docs/a.txt", false},
        {"/tmp/x", false},
        {"/lost+found", true},
        {"/lost+found/#123", true},
        {"/mnt/data/lost+found/#7", true},
        {"/mnt/data/sub/lost+found", false},
        {"/mnt/lost+found", false},  // /mnt is no volume here
        {"relative/etc/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dlg.IsPathBelongsToOSReservDirectory(c.path), c.expected) << c.path;
    }
    // The program folder is reserved on this platform too.
    EXPECT_TRUE(dlg.IsPathBelongsToOSReservDirectory(sandbox.ProgramDir() + "/x.txt"));
}

// Windows files are protected by prefix, case-sensitively and only at the system drive's root, so
// pagefile.sys.old is protected but D:/pagefile.sys and autoexec.bat are not. Swap files are read
// from a list in the /proc/swaps layout. A file-type entry must match exactly, with \040 read as a
// space and repeated slashes collapsed.
TEST_F(PathRulesTest, ProtectedFilesOfTheSystemDriveAndActiveSwapFiles) {
    setenv("SystemDrive", "C:", 1);
    dlg.GetEnviormentVariablesForAllMachine();
    const std::string swaps = sandbox.Path("swaps");
    testenv::WriteFile(swaps,
                       "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                       "/swapfile                               file\t\t1048572\t\t0\t\t-2\n"
                       "/mnt/data/my\\040swap                    file\t\t1024\t\t0\t\t-3\n"
                       "/dev/vda2                               partition\t2097148\t\t0\t\t-4\n");
    // The swap list is read from this path.
    dlg.SetSwapsFilePath(swaps);

    const PathCase cases[] = {
        {"C:/pagefile.sys", true},   {"C:/pagefile.sys.old", true}, {"C:/hiberfil.sys", true},
        {"C:/ntldr", true},          {"C:/AUTOEXEC.BAT", true},     {"C:/autoexec.bat", false},
        {"D:/pagefile.sys", false},  {"C:/Temp/ntldr", false},      {"/swapfile", true},
        {"//swapfile", true},        {"/swapfile.old", false},      {"/mnt/data/my swap", true},
        {"/home/u/swapfile", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dlg.IsPathInProtectedFileList(c.path), c.expected) << c.path;
    }

    // Without a system drive the Windows names protect nothing.
    unsetenv("SystemDrive");
    dlg.GetEnviormentVariablesForAllMachine();
    EXPECT_FALSE(dlg.IsPathInProtectedFileList("/pagefile.sys"));
    EXPECT_TRUE(dlg.IsPathInProtectedFileList("/swapfile"));
}

// A path starting with // is a network path. Otherwise the deepest listed mount point containing
// the path, matched by whole components, decides. So a local volume mounted inside the share is
// local again, and /mnt/shared does not fall under /mnt/share.
TEST_F(PathRulesTest, NetworkPaths) {
    volumes.Add({"/", "ext4", true, false}, 0);
    volumes.Add({"/mnt/share", "nfs4", false, true}, 0);
    volumes.Add({"/mnt/share/local", "ext4", true, false}, 0);
    const PathCase cases[] = {
        {"//server/share/x.txt", true},
        {"/mnt/share", true},
        {"/mnt/share/docs/x.txt", true},
        {"/mnt/share/local/x.txt", false},  // a local volume mounted inside the share
        {"/mnt/shared/x.txt", false},
        {"/home/u/x.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dlg.PathIsNetworkPath(c.path), c.expected) << c.path;
}

// A symbolic link counts when its target lies directly in the program folder, whatever the link's
// name, and a relative target is taken from the link's own folder. The relative link points to
// ../program, which relies on the links folder and the program folder sharing the sandbox as
// parent.
TEST_F(PathRulesTest, ShortcutsIntoTheProgramFolder) {
    namespace fs = std::filesystem;
    const std::string program = sandbox.ProgramDir();
    testenv::WriteFile(program + "/KorvaneCrypt", "program");
    fs::create_directories(program + "/sub");
    testenv::WriteFile(program + "/sub/data.bin", "data");
    const std::string links = sandbox.Path("links");
    fs::create_directories(links);
    testenv::WriteFile(sandbox.Path("elsewhere.txt"), "x");

    fs::create_symlink(program + "/KorvaneCrypt", links + "/direct");
    fs::create_symlink(program + "/KorvaneCrypt", links + "/direct.LNK");
    fs::create_symlink("../program/KorvaneCrypt", links + "/relative");
    fs::create_symlink(program + "/sub/data.bin", links + "/subfolder");
    fs::create_symlink(program + "/missing.dat", links + "/dangling");
    // This target's folder is the program folder spelled in upper case.
    fs::create_symlink(platform::ToUpperAscii(program) + "/X", links + "/uppercase");
    fs::create_symlink(sandbox.Path("elsewhere.txt"), program + "/outward");
    testenv::WriteFile(links + "/plain.lnk", "not a link");

    const PathCase cases[] = {
        {"direct", true},     {"direct.LNK", true},
        {"relative", true},   {"subfolder", false},  // a sub-folder of the program folder passes
        {"dangling", true},                          // the rule reads only the link
        {"uppercase", true},                         // folders compared without regard to case
        {"plain.lnk", false},  // a regular file is no shortcut, whatever its name
        {"missing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dlg.IsShortcutIntoProgramFolder(links + "/" + c.path), c.expected) << c.path;
    }
    // A link placed in the program folder but pointing out of it does not count.
    EXPECT_FALSE(dlg.IsShortcutIntoProgramFolder(program + "/outward"));

    // ExpandShortcut returns the resolved target, and an empty string for a regular file or an
    // empty path.
    EXPECT_EQ(CKorvaneCryptDlg::ExpandShortcut(links + "/relative"), program + "/KorvaneCrypt");
    EXPECT_EQ(CKorvaneCryptDlg::ExpandShortcut(links + "/plain.lnk"), "");
    EXPECT_EQ(CKorvaneCryptDlg::ExpandShortcut(""), "");
}

}  // namespace
