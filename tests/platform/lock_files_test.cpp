// The lock files behind the single-instance lock on POSIX systems: where they
// are, that their folder is this user's own, and that they stay in place.
#include "platform/posix/LockFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ChildProcess.h"
#include "TestEnv.h"
#include "platform/InstanceLock.h"

namespace {

using platform::InstanceLock;

// One fixed name serves every test, and each test points the folder into its own sandbox.
const char kName[] = "{13520CD5-0250-4778-9E66-7518AF054650}";

// Exits with 0 when this child gets the lock, and with 1 for AlreadyHeld and Error alike.
KORVANE_TEST_CHILD(TryTheLockFile) {
    InstanceLock lock;
    return lock.Acquire(arguments.at(0)) == InstanceLock::Result::Acquired ? 0 : 1;
}

class LockFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = sandbox_.Path("run");  // not there yet
        // Overwrites any inherited value, so RuntimeFolder must create this folder itself.
        setenv("KORVANE_PIPE_DIR", folder_.c_str(), 1);
    }
    testenv::Sandbox sandbox_;
    std::string folder_;
};

TEST_F(LockFilesTest, FolderIsCreatedPrivate) {
    ASSERT_EQ(platform::RuntimeFolder(), folder_);
    struct stat st {};
    ASSERT_EQ(lstat(folder_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The exact bits 0700 are expected, so creation does not depend on the umask.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(platform::RuntimeFolder(), folder_);  // existing own folder is fine
}

// With the pipe folder variable unset, the folder is XDG_RUNTIME_DIR plus /korvane. The old value
// is put back afterwards.
TEST_F(LockFilesTest, FolderFallsBackToRuntimeDir) {
    const std::string xdg = sandbox_.Path("xdg");
    ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
    unsetenv("KORVANE_PIPE_DIR");
    const char* saved = getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    EXPECT_EQ(platform::RuntimeFolder(), xdg + "/korvane");
    if (saved) {
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST_F(LockFilesTest, UnsafeFolderIsRefused) {
    testenv::WriteFile(folder_, "not a folder");
    // An empty result makes Acquire report Error, not AlreadyHeld.
    EXPECT_EQ(platform::RuntimeFolder(), "");
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(kName), InstanceLock::Result::Error);

    // A symbolic link in its place, even to a folder of ours.
    ASSERT_EQ(unlink(folder_.c_str()), 0);
    const std::string target = sandbox_.Path("target");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    // Refused even though the link leads to a 0700 folder of this user, so the link itself is
    // checked.
    ASSERT_EQ(symlink(target.c_str(), folder_.c_str()), 0);
    EXPECT_EQ(platform::RuntimeFolder(), "");

    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make";
    ASSERT_EQ(unlink(folder_.c_str()), 0);
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    // Mode 0700 alone is not enough: the owner must be this user.
    ASSERT_EQ(chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::RuntimeFolder(), "");
}

TEST_F(LockFilesTest, TheLockFileIsInThePipeFolderAndIsNeverDeleted) {
    const std::string file = folder_ + "/" + kName + ".lock";
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(kName), InstanceLock::Result::Acquired);
    EXPECT_EQ(platform::InstanceLockFiles(kName), std::vector<std::string>{file});
    EXPECT_EQ(testchild::Run("TryTheLockFile", {kName}), 1);

    lock.Release();
    // Release unlocks without deleting the file, and a child then takes the lock through the same
    // file.
    EXPECT_TRUE(testenv::Exists(file));
    EXPECT_EQ(testchild::Run("TryTheLockFile", {kName}), 0);
    EXPECT_TRUE(platform::InstanceLockFiles("a/b").empty());
}

}  // namespace
