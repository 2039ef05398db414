#pragma once
#include <string>
#include <string_view>

namespace jobowner {

// A JSON string literal, quotes included. Control characters are escaped and
// invalid UTF-8 becomes U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view text);

// {"status":16,"name":"item","value":1,"text":"/a/b.txt"}
std::string StatusJson(int code, int value, std::string_view text);

}  // namespace jobowner
