// The log's place on Windows: beside the program and nowhere else, and never
// written through a link planted at its name.
#include <windows.h>

#include <gtest/gtest.h>

#include "TestEnv.h"
#include "platform/Text.h"
#include "support/Log.h"

namespace {

// Converts UTF-8 to wchar_t through UTF-16, which relies on wchar_t being 16 bits on Windows.
std::wstring Wide(const std::string& text) {
    const std::u16string units = platform::Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

TEST(WindowsLogPlace, TheProgramsLogIsTheOnlyOne) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    // Windows has no per-user log, so UserLogPath is empty.
    EXPECT_EQ(support::UserLogPath(), "");
    WriteLog("first", nullptr, nullptr, 2);
    // ChooseLogPath builds the path with backslashes, while the read below uses forward slashes;
    // both name the same file on Windows.
    EXPECT_EQ(support::ChooseLogPath(sandbox.ProgramDir()),
              sandbox.ProgramDir() + "\\Log\\KRVANECRYPTUTILITY.LOG");
    EXPECT_NE(testenv::ReadFile(sandbox.ProgramDir() + "/Log/KRVANECRYPTUTILITY.LOG").find("first"),
              std::string::npos);
}

TEST(WindowsLogPlace, ALinkPlantedAtTheLogsNameIsNotWrittenThrough) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    WriteLog("first", nullptr, nullptr, 2);  // makes the Log folder
    const std::string log = sandbox.ProgramDir() + "\\Log\\KRVANECRYPTUTILITY.LOG";
    const std::string victim = sandbox.Path("victim");
    testenv::WriteFile(victim, "precious");
    ASSERT_TRUE(DeleteFileW(Wide(log).c_str()));
    // Without Developer Mode or the symbolic link privilege, creating the link fails, so the test
    // is skipped rather than failed.
    if (!CreateSymbolicLinkW(Wide(log).c_str(), Wide(victim).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic link can be made here (error " << GetLastError() << ")";
    // The cache is reset so the next write chooses and opens the log path anew, meeting the
    // planted link.
    support::ResetLogCacheForTests();
    WriteLog("through the link", nullptr, nullptr, 2);
    EXPECT_EQ(testenv::ReadFile(victim), "precious");
}

}  // namespace
