/*
 * Tests how platform::ini reads and writes profile strings in files placed in a fresh sandbox.
 * Reading matches section and key names without regard to case, and only the first matching
 * section and key count. Blanks around plain values are trimmed, while quotes keep inner blanks.
 * Values are cut to fit a buffer counted in UTF-16 units. Writing rewrites one key in its own
 * form, adds keys and sections, and keeps every other line's bytes.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "platform/Ini.h"

namespace ini = platform::ini;

class IniTest : public ::testing::Test {
  protected:
    testenv::Sandbox sandbox{false};
    // Initialised from sandbox, which works because members are built in the order they are
    // declared.
    std::string path = sandbox.Path("a.ini");
};

TEST_F(IniTest, ReadsLikeProfileStrings) {
    // Line ends are mixed, and the same section name comes later in another case, so neither that
    // section's Late nor Other's Key may be read.
    testenv::WriteFile(path,
                       "\xEF\xBB\xBF[Other]\nKey=wrong\n"
                       "[krvSettings]\r\n  key  =  first value  \r\nKEY=second\n; x=comment\n"
                       "Quoted=\"  spaced  \"\nNum=42abc\nBad=abc\nNeg=-7\n"
                       "[KRVSETTINGS]\nLate=never\n");
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Key", "first value"},  // case-insensitive names, first match wins, blanks trimmed
        {"Quoted", "  spaced  "},
        {"Missing", "dflt"},
        {"Late", "dflt"},  // only the first section of that name is read
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini::GetString(path, "KRVSETTINGS", c.key, "dflt", 100), c.expected) << c.key;
    EXPECT_EQ(ini::GetInt(path, "KRVSETTINGS", "Num", 5), 42);
    // The default comes back only for a missing key; a value with no leading digits reads as 0,
    // and 42abc reads as 42.
    EXPECT_EQ(ini::GetInt(path, "KRVSETTINGS", "Bad", 5), 0);
    EXPECT_EQ(ini::GetInt(path, "KRVSETTINGS", "Neg", 5), -7);
    EXPECT_EQ(ini::GetInt(path, "KRVSETTINGS", "Missing", 5), 5);
    EXPECT_EQ(ini::GetString(sandbox.Path("none.ini"), "S", "K", "d", 10), "d");
    EXPECT_EQ(ini::GetString(sandbox.Root(), "S", "K", "", 10), "");  // a folder reads as empty
}

TEST_F(IniTest, CutsToTheBufferInUtf16Units) {
    const std::string longValue(2500, 'x');
    testenv::WriteFile(
        path, "[S]\nK=" + longValue + "\nH=\xE0\xA4\xB9\xE0\xA4\xBF\nE=ab\xF0\x9F\x94\x92\n");
    // The buffer keeps one unit for a terminator, so 2000 gives at most 1999 characters.
    EXPECT_EQ(ini::GetString(path, "S", "K", "", 2000), std::string(1999, 'x'));
    EXPECT_EQ(ini::GetString(path, "S", "H", "", 2), "\xE0\xA4\xB9");  // Devanagari: 1 unit each
    // Size 4 leaves three units: ab takes two, and the next character needs a pair, so it is
    // dropped whole.
    EXPECT_EQ(ini::GetString(path, "S", "E", "", 4), "ab");  // never half a surrogate pair
}

TEST_F(IniTest, WritesInItsOwnFormKeepingOtherBytes) {
    testenv::WriteFile(path, "[FILEINFO]\r\nCOUNT = 0\r\n1=/a|b,c|7,0 \r\r\n");
    ASSERT_TRUE(ini::WriteString(path, "fileinfo", "count", "1"));
    // The rewritten line takes the caller's spelling with no blanks around '=', while the header
    // and other lines stay as they were.
    EXPECT_EQ(testenv::ReadFile(path), "[FILEINFO]\r\ncount=1\r\n1=/a|b,c|7,0 \r\r\n");
    ASSERT_TRUE(ini::WriteString(path, "FILEINFO", "New", "v"));
    ASSERT_TRUE(ini::WriteString(path, "Other", "K", "w"));
    EXPECT_EQ(ini::GetString(path, "FILEINFO", "new", "", 10), "v");
    EXPECT_EQ(ini::GetString(path, "OTHER", "k", "", 10), "w");
    EXPECT_EQ(ini::GetString(path, "FILEINFO", "1", "", 100), "/a|b,c|7,0");

    const std::string fresh = sandbox.Path("new.ini");
    ASSERT_TRUE(ini::WriteString(fresh, "S", "K", "1"));
    // A new file gets CRLF line ends.
    EXPECT_EQ(testenv::ReadFile(fresh), "[S]\r\nK=1\r\n");
    EXPECT_FALSE(ini::WriteString(sandbox.Path("no/such/dir.ini"), "S", "K", "1"));
}
