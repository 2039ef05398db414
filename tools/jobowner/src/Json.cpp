/*
 * Turns statuses into JSON text. JsonString quotes a byte string: valid multi-byte UTF-8 is copied
 * as is, each invalid byte becomes an escaped U+FFFD, and quotes, backslash and control characters
 * are escaped. StatusJson builds a one-line object whose name is null when StatusName has none and
 * whose item key appears only when an item is given.
 */
#include "jobowner/Json.h"

#include <cstdint>
#include <cstdio>

#include "jobowner/StatusText.h"

namespace jobowner {

namespace {
// Length of the valid UTF-8 sequence at text[i], or 0 when it is invalid.
std::size_t ValidSequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    std::size_t length;
    std::uint32_t cp;
    if (b0 < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up would exceed
    // U+10FFFF, so they fall to the invalid branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Example: E2 82 AC gives cp 0x2, then 0x82, then 0x20AC, a three-byte value above 0x800,
        // so it is valid.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}
}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = ValidSequence(text, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string StatusJson(int code, int value, std::string_view text,
                       std::optional<std::string_view> item) {
    const auto name = StatusName(code);
    return "{\"status\":" + std::to_string(code) +
           ",\"name\":" + (name ? JsonString(*name) : std::string("null")) +
           ",\"value\":" + std::to_string(value) + ",\"text\":" + JsonString(text) +
           (item ? ",\"item\":" + JsonString(*item) : std::string()) + "}";
}

}  // namespace jobowner
