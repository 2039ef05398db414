#pragma once
// UTF-8 inside the program; UTF-16 only where a file or record layout says so.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Number of UTF-16 code units the UTF-8 text needs.
std::size_t Utf16Length(std::string_view text);

// Removes blanks, tabs, CR and LF from both ends.
std::string Trim(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
std::string ToUpperAscii(std::string_view text);

// An unsigned number read the way scanf's "%lu" reads it: leading blanks, an
// optional sign, then decimal digits; text that does not begin so reads as 0.
unsigned long ParseScanfUnsigned(std::string_view text);

// Control characters (below 0x20, and DEL) shown as visible escapes (\n, \r,
// \t, else \x1b), so a value such as a file name can never start a line of
// its own or steer a terminal. With Backslash::Doubled a backslash becomes
// "\\", so an escape in the text cannot pass for one made here.
enum class Backslash { Kept, Doubled };
std::string EscapeControls(std::string_view text, Backslash backslash = Backslash::Kept);

}  // namespace platform
