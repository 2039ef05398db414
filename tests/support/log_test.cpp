// The log's entries as every system writes them: levels, format, escapes,
// whole lines from many threads.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "platform/Env.h"
#include "platform/Registry.h"
#include "support/Log.h"

namespace {

// Registry key under which these tests set dwLoggingLevel.
const std::string kKey = "SOFTWARE\\Korvane Antivirus";

// Splits the log on CR LF; a trailing fragment with no CR LF is kept and tagged "<no CR LF>" so a
// comparison fails visibly instead of losing it. For example, "a\r\nb" gives {"a", "b<no CR LF>"},
// and an empty or missing-text log gives no lines.
std::vector<std::string> LogLines(const testenv::Sandbox& sandbox) {
    const std::string text =
        testenv::ReadFile(sandbox.ProgramDir() + "/Log/KRVANECRYPTUTILITY.LOG");
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The message part of each entry, after the fixed prefix.
std::vector<std::string> Messages(const testenv::Sandbox& sandbox) {
    // The prefix is "[dd/dd/dd dd:dd:dd] [KRVANECRYPTUTI] "; each line that lacks it fails the
    // expectation, so a malformed entry is reported with its text.
    static const std::regex prefix(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] \[KRVANECRYPTUTI\] )");
    std::vector<std::string> out;
    for (const auto& line : LogLines(sandbox)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
        out.push_back(m.suffix());
    }
    return out;
}

}  // namespace

// The entry passes when its level is at least the configured one. Unset and out-of-range values (5
// here) let all three levels through, 1 drops level 0, and 2 keeps only level 2.
TEST(Log, LevelFilterFollowsTheConfiguredLevel) {
    struct Case {
        std::optional<std::uint32_t> configured;
        std::vector<std::string> expected;
    } cases[] = {
        {std::nullopt, {"level 0", "level 1", "level 2"}},
        {1u, {"level 1", "level 2"}},
        {2u, {"level 2"}},
        {5u, {"level 0", "level 1", "level 2"}},
    };
    for (const auto& c : cases) {
        // A fresh sandbox and cache reset per case, because the level is cached once read.
        testenv::Sandbox sandbox(false);
        support::ResetLogCacheForTests();
        if (c.configured)
            platform::reg::SetDword(kKey, "dwLoggingLevel", *c.configured);
        for (std::uint32_t level = 0; level < 3; ++level)
            WriteLog(("level " + std::to_string(level)).c_str(), nullptr, nullptr, level);
        EXPECT_EQ(Messages(sandbox), c.expected);
    }
}

TEST(Log, LevelIsReadOncePerProcess) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    platform::reg::SetDword(kKey, "dwLoggingLevel", 2);
    WriteLog("first", nullptr, nullptr, 2);
    // Lowering the level after the first write has no effect: 2 stays cached, so the level-0 entry
    // is filtered.
    platform::reg::SetDword(kKey, "dwLoggingLevel", 0);
    WriteLog("dropped", nullptr, nullptr, 0);
    EXPECT_EQ(Messages(sandbox), std::vector<std::string>{"first"});
}

TEST(Log, FormatsMessagesAndArguments) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    // With no arguments the format is not expanded, so "%s" stays literal; with arguments, each
    // "%s" takes the next one, and a null one fills in as empty.
    WriteLog("100% literal %s", nullptr, nullptr, 2);
    WriteLog("%s and %s", "one", "two", 2);
    WriteLog("only [File: %s] %s", "first", nullptr, 2);
    WriteLog("second fills [File: %s]", nullptr, "second", 2);
    // "%%" becomes "%", while "%d" is left as written.
    WriteLog("50%% done %d %s", "x", nullptr, 2);
    WriteLog(nullptr, "ignored", nullptr, 2);
    WriteLog(std::string("std string"));
    EXPECT_EQ(Messages(sandbox),
              (std::vector<std::string>{"100% literal %s", "one and two", "only [File: first] ",
                                        "second fills [File: second]", "50% done %d x", "",
                                        "std string"}));
    // A null format gives an empty message. The date and time prefix is 20 characters, so what
    // follows it is the tag with its trailing space and nothing else.
    EXPECT_EQ(LogLines(sandbox)[5].substr(20), "[KRVANECRYPTUTI] ");
}

TEST(Log, CreatesItsFolderAndLosesEntriesSilentlyWhenItCannot) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    ASSERT_FALSE(testenv::Exists(sandbox.ProgramDir() + "/Log"));
    WriteLog("created", nullptr, nullptr, 2);
    EXPECT_EQ(Messages(sandbox), std::vector<std::string>{"created"});

    // A program folder below a plain file cannot hold a Log folder (even for root).
    testenv::WriteFile(sandbox.Path("plain"), "x");
    // mkdir under a plain file fails with ENOTDIR even for root. The reset makes the next write
    // pick up the new program folder.
    platform::SetEnv("KORVANE_PROGRAM_DIR", sandbox.Path("plain/program"));
    support::ResetLogCacheForTests();
    WriteLog("lost", nullptr, nullptr, 2);  // must neither throw nor crash
    EXPECT_FALSE(testenv::Exists(sandbox.Path("plain/program")));
}

TEST(Log, ControlCharactersInValuesCannotForgeEntries) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    // A CR LF plus a copied prefix would forge a second entry. CR, LF, tab, ESC and DEL must come
    // out as \r \n \t \x1b \x7f within the one entry.
    const std::string name =
        "/home/u/a.txt\r\n[01/01/26 00:00:00] [KRVANECRYPTUTI] Operation started\t\x1b[2J\x7f";
    WriteLog("### Encryption Failed [File: %s]", name.c_str(), nullptr, 0);
    WriteLog(std::string(">>> Received file Path: ") + "x\ny");
    EXPECT_EQ(Messages(sandbox),
              (std::vector<std::string>{"### Encryption Failed [File: /home/u/a.txt\\r\\n[01/01/26 "
                                        "00:00:00] [KRVANECRYPTUTI] Operation "
                                        "started\\t\\x1b[2J\\x7f]",
                                        ">>> Received file Path: x\\ny"}));
}

TEST(Log, ConcurrentFirstCallsWriteWholeLines) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    // Level 1 filters the odd-numbered entries written at level 0, leaving 25 of each thread's 50.
    platform::reg::SetDword(kKey, "dwLoggingLevel", 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                WriteLog("thread %s entry %s", std::to_string(t).c_str(), std::to_string(i).c_str(),
                         i % 2 ? 0 : 2);
        });
    for (auto& th : threads)
        th.join();
    const auto messages = Messages(sandbox);
    // 8 threads times 25 kept entries; regex_match checks each line whole, so an interleaved or
    // torn line fails.
    EXPECT_EQ(messages.size(), 8u * 25u);
    for (const auto& m : messages)
        EXPECT_TRUE(std::regex_match(m, std::regex(R"(thread \d entry \d*[02468])"))) << m;
}
