/*
 * Checks the settings readers against a sandboxed registry. The configured product key is trimmed
 * and falls back to the fixed key when blank. Values read with a key argument come from that key,
 * while the app folder and logging level come from the fixed key. Missing values give defaults,
 * and SetRegistryValueData creates a missing key and returns 0 on success.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "platform/Registry.h"
#include "support/AppContext.h"
#include "support/Settings.h"

namespace reg = platform::reg;
using support::kFixedProductKey;

TEST(Settings, ConfiguredProductKeyIsTrimmedAndBlanksSelectTheFixedKey) {
    // An empty or all-space setting selects the fixed key; surrounding spaces are trimmed
    // otherwise.
    EXPECT_EQ(support::ConfiguredProductKey(""), kFixedProductKey);
    EXPECT_EQ(support::ConfiguredProductKey("   "), kFixedProductKey);
    EXPECT_EQ(support::ConfiguredProductKey(" SOFTWARE\\Other "), "SOFTWARE\\Other");
}

TEST(Settings, ValuesAreReadUnderTheirOwnKeys) {
    testenv::Sandbox sandbox(false);
    const std::string other = support::ConfiguredProductKey(" SOFTWARE\\Other ");
    // Same names under both keys, different values: each must come from its own key.
    reg::SetDword(kFixedProductKey, "dwCrKeepOrg", 0);
    reg::SetString(kFixedProductKey, "DataEncVersion", "1.0");
    reg::SetString(kFixedProductKey, "AppVersion", "fixed");
    reg::SetDword(other, "dwCrKeepOrg", 1);
    reg::SetString(other, "DataEncVersion", "2.5");
    reg::SetString(other, "AppVersion", "9.9.9.9");
    // AppFolder and dwLoggingLevel are also set under the other key with wrong values; the readers
    // take no key and must ignore them.
    reg::SetString(kFixedProductKey, "AppFolder", "/opt/korvane/");
    reg::SetDword(kFixedProductKey, "dwLoggingLevel", 2);
    reg::SetString(other, "AppFolder", "/wrong/");
    reg::SetDword(other, "dwLoggingLevel", 1);

    EXPECT_EQ(support::ReadKeepOriginal(other), true);
    EXPECT_EQ(support::ReadDataEncVersion(other), "2.5");
    EXPECT_EQ(support::ReadAppVersion(other), "9.9.9.9");
    std::string folder = "default";
    EXPECT_TRUE(support::ReadAppFolder(folder));
    EXPECT_EQ(folder, "/opt/korvane/");
    EXPECT_EQ(support::ReadLoggingLevel(), 2u);

    // ProductKey follows App().configuredProductKey while it is set; clearing it restores the
    // fixed key and leaves the shared state as other tests expect.
    support::App().configuredProductKey = other;
    EXPECT_EQ(support::ProductKey(), "SOFTWARE\\Other");
    support::App().configuredProductKey.clear();
    EXPECT_EQ(support::ProductKey(), kFixedProductKey);
}

TEST(Settings, DefaultsWhenMissing) {
    testenv::Sandbox sandbox(false);
    std::string folder = "keep";
    // False with no value; true with an empty value; the caller's folder is left as it was in both
    // cases.
    EXPECT_FALSE(support::ReadAppFolder(folder));  // no key at all
    EXPECT_EQ(folder, "keep");
    reg::SetString(kFixedProductKey, "AppFolder", "");
    EXPECT_TRUE(support::ReadAppFolder(folder));  // present but empty keeps the caller's folder
    EXPECT_EQ(folder, "keep");
    EXPECT_EQ(support::ReadLoggingLevel(), 0u);
    EXPECT_FALSE(support::ReadKeepOriginal(kFixedProductKey));
    reg::SetDword(kFixedProductKey, "dwCrKeepOrg", 2);
    // Only 1 counts as keeping the original; 2 reads as clear.
    EXPECT_EQ(support::ReadKeepOriginal(kFixedProductKey), false);  // 2 reads as clear
    // A missing DataEncVersion yields an empty result rather than an empty string.
    EXPECT_FALSE(support::ReadDataEncVersion(kFixedProductKey));
}

TEST(Settings, SetRegistryValueDataCreatesAMissingKey) {
    testenv::Sandbox sandbox(false);
    ASSERT_FALSE(reg::KeyExists("SOFTWARE\\Other"));
    EXPECT_EQ(CKRVANERegWrapper::SetRegistryValueData("SOFTWARE\\Other", "dwCrKeepOrg", 1), 0);
    EXPECT_EQ(reg::QueryDword("SOFTWARE\\Other", "dwCrKeepOrg"), 1u);
    // A second write overwrites the value in place and also returns 0.
    EXPECT_EQ(CKRVANERegWrapper::SetRegistryValueData("SOFTWARE\\Other", "dwCrKeepOrg", 0), 0);
    EXPECT_EQ(reg::QueryDword("SOFTWARE\\Other", "dwCrKeepOrg"), 0u);
}
