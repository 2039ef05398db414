#include <gtest/gtest.h>

#include <string>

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
