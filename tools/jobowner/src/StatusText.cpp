#include "jobowner/StatusText.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace jobowner {

namespace {
struct NamedCode {
    int code;
    std::string_view name;
};

constexpr std::array<NamedCode, 26> kNames{{
    {6, "failed"},
    {7, "encrypted"},
    {8, "decrypted"},
    {9, "already encrypted"},
    {11, "job ended"},
    {12, "not a container"},
    {13, "wrong password"},
    {14, "encrypting"},
    {15, "decrypting"},
    {16, "item"},
    {17, "cancelled"},
    {18, "save-as request"},
    {19, "item count"},
    {20, "too large"},
    {21, "not found"},
    {22, "other format version"},
    {23, "finalising"},
    {24, "finalised"},
    {25, "decryption begins"},
    {26, "integrity mismatch"},
    {27, "integrity not restored (restart needed)"},
    {28, "protected system folder"},
    {29, "access denied"},
    {30, "empty file"},
    {31, "not enough disk space"},
    {32, "older container format"},
}};
}  // namespace

std::optional<std::string_view> StatusName(int code) {
    for (const auto& entry : kNames) {
        if (entry.code == code)
            return entry.name;
    }
    return std::nullopt;
}

std::string StatusLabel(int code) {
    if (auto name = StatusName(code))
        return std::string(*name);
    return "status " + std::to_string(code);
}

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

std::optional<long> TrailingNumber(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    std::size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1])))
        --begin;
    if (begin == end || end - begin > 9)
        return std::nullopt;
    return std::stol(std::string(text.substr(begin, end - begin)));
}

std::string DescribeStatus(int code, int value, std::string_view text) {
    std::string line = "[" + std::to_string(code) + "] " + StatusLabel(code);
    switch (code) {
        case kStatusJobEnded:
            return line + (value == 1 ? " (ok)" : " (start refused)");
        case kStatusEncryptProgress:
        case kStatusDecryptProgress:
            return line + " " + std::to_string(value) + "%";
        case kStatusItemCount:
            if (auto n = TrailingNumber(text))
                return line + ": " + std::to_string(*n);
            break;
        case kStatusDiskSpace:
            // The text is the missing amount, "( 12 MB )".
            return text.empty() ? line : line + " " + PrintableText(text);
        default:
            break;
    }
    if (!text.empty())
        line += ": " + PrintableText(text);
    return line;
}

}  // namespace jobowner
