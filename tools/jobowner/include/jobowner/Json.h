#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace jobowner {

// A JSON string literal, quotes included. Control characters are escaped and
// invalid UTF-8 becomes U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view text);

// {"status":16,"name":"item","value":1,"text":"/a/b.txt"}; with an item,
// the item the status is about follows the text:
// {"status":17,"name":"cancelled","value":1,"text":"/a","item":"/a/c.txt"}.
std::string StatusJson(int code, int value, std::string_view text,
                       std::optional<std::string_view> item = std::nullopt);

}  // namespace jobowner
