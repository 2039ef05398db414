#pragma once
// Whether a password reaches a job unchanged by every way of starting one.
// The silent command line splits its tokens at "-" and trims white space from
// both ends of each; no program argument holds a zero character; the key is
// made of the first kMaxPasswordUnits UTF-16 units. A container made with a
// password outside these rules could be opened from the window only, so new
// passwords must keep them (a password for an existing container may be
// anything it was made with).
#include <string_view>

#include "support/JobVocabulary.h"

namespace support {

// The white space the command line trims from a token's ends.
inline constexpr std::u16string_view kCommandLineBlanks = u" \t\r\n\v\f";

// `password` in UTF-16 units.
constexpr bool CarriedByEveryMode(std::u16string_view password) {
    if (password.empty() || password.size() > kMaxPasswordUnits)
        return false;
    if (password.find(u'-') != std::u16string_view::npos ||
        password.find(u'\0') != std::u16string_view::npos)
        return false;
    return kCommandLineBlanks.find(password.front()) == std::u16string_view::npos &&
           kCommandLineBlanks.find(password.back()) == std::u16string_view::npos;
}

}  // namespace support
