// The small system facilities every implementation must give alike:
// environment, program folder, clock, process end.
#include <gtest/gtest.h>

#include <string>

#include "TestEnv.h"
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/Process.h"
#include "platform/ProgramDir.h"
#include "platform/SharedLibrary.h"

namespace {

TEST(Environment, ValuesKeepEveryCharacterAndUnsetDiffersFromEmpty) {
    const char* const kName = "KORVANE_SYSTEM_TEST_VALUE";
    // Plain text, text with multibyte non-ASCII bytes, and a 5000-character value. Each must come
    // back byte for byte.
    const std::string values[] = {"plain", "K\xC3\xB6rvane \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87",
                                  std::string(5000, 'x')};
    for (const std::string& value : values) {
        platform::SetEnv(kName, value);
        // FindEnv returns an optional and GetEnv a plain string. For a set value both give the
        // same text.
        EXPECT_EQ(platform::FindEnv(kName), value);
        EXPECT_EQ(platform::GetEnv(kName), value);
    }
    platform::SetEnv(kName, "");
    // A variable set to empty is found, with an empty value.
    EXPECT_EQ(platform::FindEnv(kName), std::string());
    platform::UnsetEnv(kName);
    // Only an unset variable gives nullopt. GetEnv gives "" in both cases, so it cannot tell unset
    // from empty.
    EXPECT_EQ(platform::FindEnv(kName), std::nullopt);
    EXPECT_EQ(platform::GetEnv(kName), "");
}

TEST(ProgramFolder, IsTheRunningBinarysFolderUnlessTheTestsRedirectIt) {
    // Clears the override, so the folder comes from the running binary.
    platform::UnsetEnv("KORVANE_PROGRAM_DIR");
    const std::string file = platform::ProgramFilePath();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(testenv::Exists(file)) << file;
    EXPECT_EQ(platform::ProgramFolder(), platform::ExecutableFolder());
    // The program file's path starts with the program folder.
    EXPECT_EQ(file.substr(0, platform::ProgramFolder().size()), platform::ProgramFolder());

    testenv::Sandbox sandbox(false);
    // While a Sandbox exists, ProgramFolder reports the sandbox's program directory.
    EXPECT_EQ(platform::ProgramFolder(), sandbox.ProgramDir());
    // Trailing separators do not end up in the folder.
    platform::SetEnv("KORVANE_PROGRAM_DIR", sandbox.ProgramDir() + "//");
    EXPECT_EQ(platform::ProgramFolder(), sandbox.ProgramDir());
    EXPECT_NE(platform::ExecutableFolder(), sandbox.ProgramDir());  // code never comes from there
}

TEST(Clock, LocalTimeOfNowAndTickCountAgree) {
    const std::int64_t before = platform::NowSeconds();
    const platform::LocalTime now = platform::NowLocal();
    const std::int64_t after = platform::NowSeconds();
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    // NowLocal is the local time of NowSeconds (unless a second ended between).
    const platform::LocalTime first = platform::ToLocal(before);
    const platform::LocalTime last = platform::ToLocal(after);
    // Each call may land in a different second, so a match with either the reading before or the
    // reading after counts.
    EXPECT_TRUE((now.second == first.second && now.minute == first.minute) ||
                (now.second == last.second && now.minute == last.minute));
    // One minute on is one minute on, whatever the zone.
    const platform::LocalTime later = platform::ToLocal(before + 60);
    EXPECT_EQ(later.second, first.second);
    // Minutes wrap around. For example, first.minute 59 gives later.minute (59+1)%60 = 0.
    EXPECT_EQ(later.minute, (first.minute + 1) % 60);

    const std::uint64_t ticks = platform::TickCountMs();
    platform::SleepMs(30);
    // After a 30 ms sleep the tick count must have moved on strictly.
    EXPECT_GT(platform::TickCountMs(), ticks);
}

TEST(EndProcessDeathTest, EndsWithTheCodeGiven) {
    // The "threadsafe" death-test style starts the test binary again for the dying statement
    // instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message matcher requires the text written to stderr just before EndProcess to reach the
    // captured output.
    EXPECT_EXIT(
        {
            std::fputs("written before the end", stderr);
            platform::EndProcess(7);
        },
        ::testing::ExitedWithCode(7), "written before the end");
}

}  // namespace
