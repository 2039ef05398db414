#include <gtest/gtest.h>

#include <string>

#include "platform/PathText.h"
#include "platform/Text.h"

using platform::Backslash;
using platform::EscapeControls;

// The log and the terminal show the same escapes; only the terminal doubles
// a backslash, so that a name holding "\n" cannot pass for a line break.
TEST(EscapeControlsTest, ControlCharactersBecomeVisibleEscapes) {
    struct Case {
        std::string text;
        const char* kept;
        const char* doubled;
    } cases[] = {
        {"plain name.txt", "plain name.txt", "plain name.txt"},
        {"a\nb\rc\td", "a\\nb\\rc\\td", "a\\nb\\rc\\td"},
        {"\x1b[2J\x7f\x01", "\\x1b[2J\\x7f\\x01", "\\x1b[2J\\x7f\\x01"},
        {std::string("nul\0end", 7), "nul\\x00end", "nul\\x00end"},
        {"C:\\dir\\n", "C:\\dir\\n", "C:\\\\dir\\\\n"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.kept) << c.kept;
        EXPECT_EQ(EscapeControls(c.text, Backslash::Doubled), c.doubled) << c.doubled;
    }
}

// The cuts every layer takes paths apart with; a bare name and a name in the
// root are where hand-cut versions used to differ.
TEST(PathTextTest, CutsAndJoins) {
    struct Case {
        const char* path;
        const char* folderPart;
        const char* namePart;
        const char* folderPrefix;
        const char* folderOf;
    } cases[] = {
        {"/home/u/a.txt", "/home/u", "a.txt", "/home/u/", "/home/u"},
        {"/a.txt", "", "a.txt", "/", "/"},
        {"a.txt", "", "a.txt", "", "."},
        {"/home/u/", "/home/u", "", "/home/u/", "/home/u"},
        {"", "", "", "", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FolderPart(c.path), c.folderPart) << c.path;
        EXPECT_EQ(platform::NamePart(c.path), c.namePart) << c.path;
        EXPECT_EQ(platform::FolderPrefix(c.path), c.folderPrefix) << c.path;
        EXPECT_EQ(platform::FolderOf(c.path), c.folderOf) << c.path;
    }
    EXPECT_EQ(platform::JoinPath("/home/u", "a.txt"), "/home/u/a.txt");
    EXPECT_EQ(platform::JoinPath("/", "a.txt"), "/a.txt");
    EXPECT_EQ(platform::JoinPath("/home/u/", "a.txt"), "/home/u/a.txt");
}
