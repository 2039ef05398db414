// The single-instance lock on Windows is the session's named mutex of the
// exact name given, so other programs of the suite that look for it by name
// find it.
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include "TestEnv.h"
#include "WindowsTestSupport.h"

namespace {

using platform::InstanceLock;

TEST(WindowsInstanceLock, IsTheNamedMutexOfTheNameGivenWhileHeld) {
    testenv::Sandbox sandbox;
    const std::string name =
        "{13520CD5-0250-4778-9E66-7518AF054650}" + std::to_string(GetCurrentProcessId());
    auto mutexThere = [&] {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wintest::Wide(name).c_str());
        if (mutex)
            CloseHandle(mutex);
        return mutex != nullptr;
    };
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(name), InstanceLock::Result::Acquired);
    EXPECT_TRUE(mutexThere());
    lock.Release();
    EXPECT_FALSE(mutexThere());

    // Made by someone else first: held, and still there when we let go.
    HANDLE other = CreateMutexW(nullptr, FALSE, wintest::Wide(name).c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(lock.Acquire(name), InstanceLock::Result::AlreadyHeld);
    EXPECT_TRUE(platform::InstanceLockHeld(name));
    EXPECT_TRUE(mutexThere());
    CloseHandle(other);
    EXPECT_FALSE(platform::InstanceLockHeld(name));
}

TEST(WindowsInstanceLock, ABackslashIsNoPartOfAName) {
    for (const char* bad : {"Global\\{13520CD5}", "a\\b"}) {
        InstanceLock lock;
        EXPECT_EQ(lock.Acquire(bad), InstanceLock::Result::Error) << bad;
        EXPECT_FALSE(platform::InstanceLockHeld(bad)) << bad;
    }
}

}  // namespace
