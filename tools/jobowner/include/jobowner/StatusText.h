#pragma once
// Names and readable lines for the status records a silent job sends.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/JobVocabulary.h"

namespace jobowner {

// The status codes of a silent job are the shared vocabulary's.
using support::StatusCode;
using support::ToInt;

// A status number from the wire (any number: unknown ones are kept as they are).
constexpr StatusCode FromWire(int code) {
    return static_cast<StatusCode>(code);
}

// The short name of a known code ("item", "encrypted", ...); nullopt otherwise.
std::optional<std::string_view> StatusName(int code);
// The name, or "status N" for a code without one.
std::string StatusLabel(int code);

// Control characters shown as escapes (\n, \t, \x1b), so a file name cannot
// move the cursor or recolour the terminal.
std::string PrintableText(std::string_view text);

// One readable line without the newline, e.g. "[16] item: /a/b.txt",
// "[14] encrypting 42%", "[11] job ended (ran to its end)". Status 11 with
// value 1 only says the job ran to its end, not that its items succeeded:
// DescribeJobEnd adds the failed count.
std::string DescribeStatus(int code, int value, std::string_view text);

// "[11] job ended (ran to its end; 1 of 3 items failed)".
std::string DescribeJobEnd(int value, std::size_t items, std::size_t failed);

// The number at the end of a status 19 text ("Total files 3" -> 3).
std::optional<long> TrailingNumber(std::string_view text);

}  // namespace jobowner
