// The single-instance lock as every system gives it: one holder at a time
// across processes, freed by Release and by the holder's death however it
// dies, and seen from outside without being taken.
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TestEnv.h"

namespace {

using platform::InstanceLock;

// The child's exit code: 0 Acquired, 1 AlreadyHeld, 2 Error.
KORVANE_TEST_CHILD(TryTheLock) {
    InstanceLock lock;
    const InstanceLock::Result result = lock.Acquire(arguments.at(0));
    return result == InstanceLock::Result::Acquired      ? 0
           : result == InstanceLock::Result::AlreadyHeld ? 1
                                                         : 2;
}

// Takes the lock, says whether it has it, and keeps it until it is killed.
KORVANE_TEST_CHILD(HoldTheLock) {
    InstanceLock lock;
    testchild::Tell(lock.Acquire(arguments.at(0)) == InstanceLock::Result::Acquired ? "held"
                                                                                    : "refused");
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

class InstanceLockTest : public ::testing::Test {
  protected:
    testenv::Sandbox sandbox_;
    // A name of this test's own: a mutex name is seen by the whole session.
    const std::string name_ = "{13520CD5-0250-4778-9E66-7518AF054650}-" +
                              sandbox_.Root().substr(sandbox_.Root().find_last_of("/\\") + 1);
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilReleased) {
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(name_), InstanceLock::Result::Acquired);
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.Acquire(name_), InstanceLock::Result::Acquired);  // again: still ours
    EXPECT_EQ(lock.Acquire(name_ + "x"), InstanceLock::Result::Error);
    EXPECT_TRUE(platform::InstanceLockHeld(name_));
    EXPECT_EQ(testchild::Run("TryTheLock", {name_}), 1);
    EXPECT_EQ(testchild::Run("TryTheLock", {name_ + "-another"}), 0);

    lock.Release();
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(platform::InstanceLockHeld(name_));
    EXPECT_EQ(testchild::Run("TryTheLock", {name_}), 0);
}

TEST_F(InstanceLockTest, AMovedLockStaysHeldUntilItsNewOwnerGoes) {
    InstanceLock first;
    ASSERT_EQ(first.Acquire(name_), InstanceLock::Result::Acquired);
    {
        InstanceLock second(std::move(first));
        EXPECT_FALSE(first.Held());
        EXPECT_TRUE(second.Held());
        EXPECT_EQ(testchild::Run("TryTheLock", {name_}), 1);
    }
    EXPECT_EQ(testchild::Run("TryTheLock", {name_}), 0);
}

TEST_F(InstanceLockTest, LockIsFreedWhenTheHolderDies) {
    testchild::Child holder = testchild::Child::Start("HoldTheLock", {name_});
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.ReadLine(), "held");

    InstanceLock lock;
    EXPECT_TRUE(platform::InstanceLockHeld(name_));
    EXPECT_EQ(lock.Acquire(name_), InstanceLock::Result::AlreadyHeld);
    EXPECT_FALSE(lock.Held());

    holder.Kill();
    EXPECT_EQ(holder.Wait(), -1);
    EXPECT_FALSE(platform::InstanceLockHeld(name_));
    EXPECT_EQ(lock.Acquire(name_), InstanceLock::Result::Acquired);
}

TEST_F(InstanceLockTest, NamesThatAreNotASingleComponentAreRefused) {
    for (const char* bad : {"", ".", "..", "a/b"}) {
        InstanceLock lock;
        EXPECT_EQ(lock.Acquire(bad), InstanceLock::Result::Error) << bad;
        EXPECT_FALSE(lock.Held());
        EXPECT_FALSE(platform::InstanceLockHeld(bad)) << bad;
    }
}

}  // namespace
