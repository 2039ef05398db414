// The names a container may restore a file under, for both systems' rules.
#include <gtest/gtest.h>

#include <string>

#include "platform/EntryName.h"

namespace {

using platform::JudgeEntryName;
using platform::NameRules;
using platform::NameVerdict;

// The verdict each name must get under the POSIX rules and under the Windows rules.
struct NameCase {
    std::string name;
    NameVerdict posix;
    NameVerdict windows;
};

// POSIX refuses only the empty name, the dot names, a slash and a NUL byte. Windows also refuses
// backslashes, drive letters, colons, device names, and trailing dots or blanks. Device names
// count with any extension and even with a blank before it ("AUX .log"). COM0, LPT10, CONSOLE and
// a ".con" extension do not count. A leading blank is plain under both.
const NameCase kCases[] = {
    {"report.txt", NameVerdict::Plain, NameVerdict::Plain},
    {"archive.tar.gz.tmp", NameVerdict::Plain, NameVerdict::Plain},
    {".profile", NameVerdict::Plain, NameVerdict::Plain},
    {"Ünïcödé name.doc", NameVerdict::Plain, NameVerdict::Plain},
    {"", NameVerdict::Empty, NameVerdict::Empty},
    {".", NameVerdict::DotName, NameVerdict::DotName},
    {"..", NameVerdict::DotName, NameVerdict::DotName},
    {"...", NameVerdict::Plain, NameVerdict::TrailingDot},
    {"../escape", NameVerdict::Separator, NameVerdict::Separator},
    {"/etc/passwd", NameVerdict::Separator, NameVerdict::Separator},
    {"..\\escape.txt", NameVerdict::Plain, NameVerdict::Separator},
    {"\\\\server\\share\\x", NameVerdict::Plain, NameVerdict::Separator},
    {std::string("a\0b", 3), NameVerdict::NulByte, NameVerdict::NulByte},
    {"C:evil.txt", NameVerdict::Plain, NameVerdict::DriveLetter},
    {"z:", NameVerdict::Plain, NameVerdict::DriveLetter},
    {"file.txt:hidden", NameVerdict::Plain, NameVerdict::StreamColon},
    {"1:2", NameVerdict::Plain, NameVerdict::StreamColon},
    {"CON", NameVerdict::Plain, NameVerdict::DeviceName},
    {"con.txt", NameVerdict::Plain, NameVerdict::DeviceName},
    {"Nul.tar.gz.tmp", NameVerdict::Plain, NameVerdict::DeviceName},
    {"AUX .log", NameVerdict::Plain, NameVerdict::DeviceName},
    {"prn", NameVerdict::Plain, NameVerdict::DeviceName},
    {"COM1", NameVerdict::Plain, NameVerdict::DeviceName},
    {"com9.tmp", NameVerdict::Plain, NameVerdict::DeviceName},
    {"LPT5.doc", NameVerdict::Plain, NameVerdict::DeviceName},
    {"COM0", NameVerdict::Plain, NameVerdict::Plain},
    {"LPT10", NameVerdict::Plain, NameVerdict::Plain},
    {"CONSOLE.txt", NameVerdict::Plain, NameVerdict::Plain},
    {"my.con", NameVerdict::Plain, NameVerdict::Plain},
    {"report.", NameVerdict::Plain, NameVerdict::TrailingDot},
    {"report ", NameVerdict::Plain, NameVerdict::TrailingBlank},
    {" report", NameVerdict::Plain, NameVerdict::Plain},
};

// Each name is judged under both rule sets, whatever system runs the test.
TEST(EntryName, EachSystemsRules) {
    for (const NameCase& c : kCases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        EXPECT_EQ(JudgeEntryName(c.name, NameRules::Posix), c.posix);
        EXPECT_EQ(JudgeEntryName(c.name, NameRules::Windows), c.windows);
    }
}

// Without rules given, the system's own apply: a backslash is a separator only where
// kPathSeparator is a backslash.
TEST(EntryName, TheSystemsOwnRulesByDefault) {
    const NameVerdict expected =
        platform::kPathSeparator == '\\' ? NameVerdict::Separator : NameVerdict::Plain;
    EXPECT_EQ(JudgeEntryName("a\\b"), expected);
}

}  // namespace
