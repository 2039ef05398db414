// A registry write that fails, on POSIX systems where the registry is a
// file the test can make unwritable. Linux only: under Wine every HKLM write
// succeeds (its token is always elevated), and on Windows a failing write
// needs a standard user (tests/platform/windows/registry_test.cpp).
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "platform/Env.h"
#include "support/Settings.h"

TEST(Settings, SetRegistryValueDataReportsAWriteThatFails) {
    testenv::Sandbox sandbox(false);
    platform::SetEnv("KORVANE_REGISTRY", "/proc/korvane/registry.db");  // cannot be written
    EXPECT_EQ(CKRVANERegWrapper::SetRegistryValueData("SOFTWARE\\Other", "dwCrKeepOrg", 1), 1);
}
