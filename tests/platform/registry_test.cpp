/*
 * Checks the registry layer against a file store made inside a test sandbox. Reading a missing or
 * corrupt store gives empty answers, writing creates the store, and key and value names match
 * regardless of letter case. The command-line tool and the program read and change the same store.
 * A forked child that runs as another user and cannot write the machine store gets a user store of
 * its own, which is read before the machine store. Each test makes its Sandbox before its first
 * registry call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "platform/Registry.h"

namespace reg = platform::reg;

namespace {
const std::string kKey = "SOFTWARE\\Korvane Antivirus";

// Runs the registry tool from the build's binary folder through the shell, with both output
// streams sent to /dev/null. The caller quotes the arguments. Returns the tool's exit code, taken
// by WEXITSTATUS from the status std::system reports.
int RunTool(const std::string& args) {
    const std::string cmd = testenv::BinDir() + "/korvane-reg " + args + " >/dev/null 2>&1";
    return WEXITSTATUS(std::system(cmd.c_str()));
}
}  // namespace

TEST(Registry, MissingStoreReadsEmptyAndWritesCreateIt) {
    testenv::Sandbox sandbox(false);
    EXPECT_FALSE(reg::KeyExists(kKey));
    EXPECT_FALSE(reg::QueryDword(kKey, "dwLoggingLevel"));
    EXPECT_FALSE(testenv::Exists(sandbox.RegistryPath()));  // reading never creates the store

    ASSERT_EQ(reg::SetDword(kKey, "dwCrKeepOrg", 1), reg::kOk);
    ASSERT_EQ(reg::SetString(kKey, "DataEncVersion", "2.5"), reg::kOk);
    // Writing one value also made the key's parents, and the key is found under any letter case.
    EXPECT_TRUE(reg::KeyExists("software\\KORVANE ANTIVIRUS"));
    EXPECT_TRUE(reg::KeyExists("SOFTWARE"));  // parents exist too
    // Value names also ignore letter case on reading.
    EXPECT_EQ(reg::QueryDword(kKey, "DWCRKEEPORG"), 1u);
    EXPECT_EQ(reg::QueryString(kKey, "dataencversion", 1024), "2.5");
    // A string of more than four bytes is no number; a number read as text stops at its zero.
    EXPECT_FALSE(reg::QueryDword(kKey, "DataEncVersion"));
    EXPECT_FALSE(reg::QueryString(kKey, "DataEncVersion", 4));  // larger than the caller's buffer

    EXPECT_EQ(reg::DeleteValue(kKey, "dwCrKeepOrg"), reg::kOk);
    // A second delete of the same value reports not-found, not success.
    EXPECT_EQ(reg::DeleteValue(kKey, "dwCrKeepOrg"), reg::kErrorFileNotFound);
    // Deleting the top key takes the nested key with it.
    EXPECT_EQ(reg::DeleteKey("SOFTWARE"), reg::kOk);
    EXPECT_FALSE(reg::KeyExists(kKey));
}

TEST(Registry, CorruptOrUnwritableStoreReadsEmpty) {
    testenv::Sandbox sandbox(false);
    // 4096 filler bytes are not a valid store. Both reads must come back empty and the write must
    // fail.
    testenv::WriteFile(sandbox.RegistryPath(), std::string(4096, 'g'));
    EXPECT_FALSE(reg::KeyExists(kKey));
    EXPECT_FALSE(reg::QueryDword(kKey, "dwLoggingLevel"));
    EXPECT_NE(reg::SetDword(kKey, "x", 1), reg::kOk);

    // Points the store at a path under /proc, where the test expects creating the file to be
    // refused with access denied.
    setenv("KORVANE_REGISTRY", "/proc/korvane/registry.db", 1);
    EXPECT_EQ(reg::SetDword(kKey, "x", 1), reg::kErrorAccessDenied);
    EXPECT_FALSE(reg::QueryDword(kKey, "x"));
}

TEST(Registry, ToolAndProgramShareTheStore) {
    testenv::Sandbox sandbox(false);
    // The tool names keys with the HKLM hive in front. The program reads the same values with no
    // hive.
    ASSERT_EQ(
        RunTool("add \"HKLM\\SOFTWARE\\Korvane Antivirus\" /v AppVersion /t REG_SZ /d 1.12.0.0"),
        0);
    ASSERT_EQ(
        RunTool("add \"HKLM\\SOFTWARE\\Korvane Antivirus\" /v dwLoggingLevel /t REG_DWORD /d 0x2"),
        0);
    EXPECT_EQ(reg::QueryString(kKey, "AppVersion", 1024), "1.12.0.0");
    EXPECT_EQ(reg::QueryDword(kKey, "dwLoggingLevel"), 2u);
    // Without /f an existing value is not replaced when nobody can be asked.
    EXPECT_NE(RunTool("add \"HKLM\\SOFTWARE\\Korvane Antivirus\" /v dwLoggingLevel /t REG_DWORD /d "
                      "1 </dev/null"),
              0);
    // A DWORD text with trailing junk is rejected even with /f.
    EXPECT_NE(RunTool("add \"HKLM\\SOFTWARE\\Korvane Antivirus\" /v N /t REG_DWORD /d 12x /f"), 0);

    ASSERT_EQ(reg::SetDword(kKey, "dwCrKeepOrg", 1), reg::kOk);
    // The value name is matched without regard to case. Exit code 0 means the value was found.
    EXPECT_EQ(RunTool("query \"HKLM\\SOFTWARE\\Korvane Antivirus\" /v dwcrkeeporg"), 0);
    EXPECT_EQ(RunTool("delete \"HKLM\\SOFTWARE\\Korvane Antivirus\" /v dwCrKeepOrg /f"), 0);
    EXPECT_FALSE(reg::QueryDword(kKey, "dwCrKeepOrg"));
    // Once the value is gone, the query exits with 1.
    EXPECT_EQ(RunTool("query \"HKLM\\SOFTWARE\\Korvane Antivirus\" /v dwCrKeepOrg"), 1);
    EXPECT_EQ(RunTool("query \"HKCU\\SOFTWARE\""), 1);
}

// An installed machine store belongs to root. Another user's keep-original
// choice must still persist: it lands in that user's own store, which reads
// first, and the machine store is left as it was.
TEST(Registry, UserWhoCannotWriteTheMachineStoreGetsTheirOwn) {
    // The child takes this uid and gid. The home folder made below is handed to it so it can make
    // its own store there.
    constexpr uid_t kNobody = 65534;
    testenv::Sandbox sandbox(false);
    ASSERT_EQ(reg::SetDword(kKey, "dwCrKeepOrg", 0), reg::kOk);
    ASSERT_EQ(reg::SetDword(kKey, "dwLoggingLevel", 2), reg::kOk);
    // The folder and machine store are readable by others but writable only by their owner, the
    // test's user.
    ASSERT_EQ(chmod(sandbox.Root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(sandbox.RegistryPath().c_str(), 0644), 0);
    const std::string home = sandbox.Path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);

    const pid_t pid = fork();
    if (pid == 0) {
        // Supplementary groups are dropped and the gid is set before the uid, because after setuid
        // the process may no longer change them. Each failed step exits with its own code, so the
        // parent's check names the step.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(10);
        // Both overrides are cleared so UserStorePath is derived from HOME.
        unsetenv("KORVANE_USER_REGISTRY");
        unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", home.c_str(), 1);
        if (reg::UserStorePath() != home + "/.config/korvane/registry.db")
            _exit(11);
        if (reg::SetDword(kKey, "dwCrKeepOrg", 1) != reg::kOk)
            _exit(12);
        if (reg::QueryDword(kKey, "dwCrKeepOrg") != 1u)
            _exit(13);
        if (reg::QueryDword(kKey, "dwLoggingLevel") != 2u)  // still the machine's
            _exit(14);
        // Two values: dwCrKeepOrg, counted once although both stores hold it, and the machine's
        // dwLoggingLevel.
        if (reg::ListValues(kKey).size() != 2)
            _exit(15);
        // Only the user's own value can be deleted; the machine's shows again.
        if (reg::DeleteValue(kKey, "dwCrKeepOrg") != reg::kOk ||
            reg::QueryDword(kKey, "dwCrKeepOrg") != 0u)
            _exit(16);
        // A value found only in the machine store cannot be deleted from here.
        if (reg::DeleteValue(kKey, "dwLoggingLevel") != reg::kErrorAccessDenied)
            _exit(17);
        // Writes 1 again, so the parent's later read of 0 shows the machine store was left alone.
        _exit(reg::SetDword(kKey, "dwCrKeepOrg", 1) == reg::kOk ? 0 : 18);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(reg::QueryDword(kKey, "dwCrKeepOrg"), 0u);  // root reads the machine store
    struct stat st {};
    ASSERT_EQ(stat((home + "/.config/korvane").c_str(), &st), 0);
    // The user's store folder is created private to that user.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, kNobody);
}
