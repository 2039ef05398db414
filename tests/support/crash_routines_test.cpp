// The support routines that run under the fault guard: a fault inside them
// leaves a dump and takes their failure path.
#include "CrashFixture.h"

namespace {

using crashtest::CrashTest;
using crashtest::kCrashLine;

TEST_F(CrashTest, FaultInSetRegistryValueDataFailsTheWriteAndTheNextOneWorks) {
    SetDefaultAppFolder();
    WriteLog("start", 2);
    const std::string key = "SOFTWARE\\Korvane Antivirus\\Crypt";
    platform::ArmFaultPoint("SetRegistryValueData");
    EXPECT_EQ(CKRVANERegWrapper::SetRegistryValueData(key, "dwCrKeepOrg", 1), 1);
    EXPECT_FALSE(platform::reg::QueryDword(key, "dwCrKeepOrg").has_value());
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                                 "start", kCrashLine,
                                 "### Exception in CKRVANERegWrapper::SetRegistryValueData"}));
    EXPECT_EQ(NewDumps().size(), 1u);

    EXPECT_EQ(CKRVANERegWrapper::SetRegistryValueData(key, "dwCrKeepOrg", 1), 0);
    EXPECT_EQ(platform::reg::QueryDword(key, "dwCrKeepOrg"), 1u);
}

TEST_F(CrashTest, FaultReadingTheLoggingLevelLogsEverything) {
    SetDefaultAppFolder();
    ASSERT_EQ(platform::reg::SetDword(support::kFixedProductKey, "dwLoggingLevel", 2),
              platform::reg::kOk);
    platform::ArmFaultPoint("dwLoggingLevel");
    WriteLog("level 0 entry", nullptr, nullptr, 0);
    WriteLog("level 1 entry", nullptr, nullptr, 1);
    // The level stays read for the run: no second fault, no second dump.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{kCrashLine, "level 0 entry", "level 1 entry"}));
    EXPECT_EQ(NewDumps().size(), 1u);
}

}  // namespace
