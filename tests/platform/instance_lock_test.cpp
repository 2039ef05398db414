#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TestEnv.h"

namespace {

using platform::InstanceLock;

const char kName[] = "{13520CD5-0250-4778-9E66-7518AF054650}";

// Exit code of a child that tries the lock: 0 Acquired, 1 AlreadyHeld, 2 Error.
int TryInChild(const std::string& name) {
    const pid_t pid = fork();
    if (pid == 0) {
        InstanceLock lock;
        const auto r = lock.Acquire(name);
        _exit(r == InstanceLock::Result::Acquired      ? 0
              : r == InstanceLock::Result::AlreadyHeld ? 1
                                                       : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = sandbox_.Path("run");  // not there yet
        setenv("KORVANE_PIPE_DIR", folder_.c_str(), 1);
    }
    testenv::Sandbox sandbox_;
    std::string folder_;
};

TEST_F(InstanceLockTest, FolderIsCreatedPrivate) {
    ASSERT_EQ(platform::RuntimeFolder(), folder_);
    struct stat st {};
    ASSERT_EQ(lstat(folder_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(platform::RuntimeFolder(), folder_);  // existing own folder is fine
}

TEST_F(InstanceLockTest, FolderFallsBackToRuntimeDir) {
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

TEST_F(InstanceLockTest, UnsafeFolderIsRefused) {
    testenv::WriteFile(folder_, "not a folder");
    EXPECT_EQ(platform::RuntimeFolder(), "");
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(kName), InstanceLock::Result::Error);

    // A symbolic link in its place, even to a folder of ours.
    ASSERT_EQ(unlink(folder_.c_str()), 0);
    const std::string target = sandbox_.Path("target");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), folder_.c_str()), 0);
    EXPECT_EQ(platform::RuntimeFolder(), "");

    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make";
    ASSERT_EQ(unlink(folder_.c_str()), 0);
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::RuntimeFolder(), "");
}

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilReleased) {
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(kName), InstanceLock::Result::Acquired);
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.LockPath(), folder_ + "/" + kName + ".lock");
    EXPECT_EQ(TryInChild(kName), 1);
    EXPECT_EQ(TryInChild("{another}"), 0);

    lock.Release();
    EXPECT_TRUE(testenv::Exists(folder_ + "/" + kName + ".lock"));  // never deleted
    EXPECT_EQ(TryInChild(kName), 0);

    for (const char* bad : {"", ".", "..", "a/b"}) {
        InstanceLock other;
        EXPECT_EQ(other.Acquire(bad), InstanceLock::Result::Error) << bad;
    }
}

TEST_F(InstanceLockTest, LockIsFreedWhenTheHolderDies) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        InstanceLock lock;
        const char ok = lock.Acquire(kName) == InstanceLock::Result::Acquired ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1)
            _exit(2);
        for (;;)
            pause();  // ended by the parent's SIGKILL, lock still held
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, 'y');

    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(kName), InstanceLock::Result::AlreadyHeld);
    EXPECT_FALSE(lock.Held());

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(lock.Acquire(kName), InstanceLock::Result::Acquired);
}

}  // namespace
