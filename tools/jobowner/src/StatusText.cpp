/*
 * Turns numeric status codes from the status pipe into readable text. It uses a name table, a
 * fallback label for unknown codes, per-code formatting of the value or text fields, and escaping
 * of control characters. DescribeStatus builds one line per record, and DescribeJobEnd extends the
 * end-of-job line with a failure count.
 */
#include "jobowner/StatusText.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "platform/Text.h"

namespace jobowner {

namespace {
struct NamedCode {
    StatusCode code;
    std::string_view name;
};

// Lookup is a linear search in table order, and each code appears only once.
constexpr std::array<NamedCode, 26> kNames{{
    {StatusCode::ItemFailed, "failed"},
    {StatusCode::Encrypted, "encrypted"},
    {StatusCode::Decrypted, "decrypted"},
    {StatusCode::AlreadyEncrypted, "already encrypted"},
    {StatusCode::JobEnded, "job ended"},
    {StatusCode::NotContainer, "not a container"},
    {StatusCode::PasswordMismatch, "wrong password"},
    {StatusCode::EncryptProgress, "encrypting"},
    {StatusCode::DecryptProgress, "decrypting"},
    {StatusCode::ItemStarted, "item"},
    {StatusCode::Cancelled, "cancelled"},
    {StatusCode::SaveAsRequest, "save-as request"},
    {StatusCode::ItemCount, "item count"},
    {StatusCode::SizeLimit, "too large"},
    {StatusCode::PathMissing, "not found"},
    {StatusCode::VersionMismatch, "other format version"},
    {StatusCode::Finalizing, "finalising"},
    {StatusCode::Finalized, "finalised"},
    {StatusCode::DecryptBegins, "decryption begins"},
    {StatusCode::ModifiedExternally, "integrity mismatch"},
    {StatusCode::RebootRequired, "integrity not restored (restart needed)"},
    {StatusCode::ReservedFolder, "protected system folder"},
    {StatusCode::AccessDenied, "access denied"},
    {StatusCode::SizeZero, "empty file"},
    {StatusCode::LowDiskSpace, "not enough disk space"},
    {StatusCode::OldFormat, "older container format"},
}};
}  // namespace

std::optional<std::string_view> StatusName(int code) {
    for (const auto& entry : kNames) {
        if (ToInt(entry.code) == code)
            return entry.name;
    }
    return std::nullopt;
}

std::string StatusLabel(int code) {
    if (auto name = StatusName(code))
        return std::string(*name);
    // An unknown code still gets a label, for example "status 99".
    return "status " + std::to_string(code);
}

// Control characters are escaped so that record text cannot move the cursor or change the
// terminal. Backslashes are doubled so the output reads without ambiguity.
std::string PrintableText(std::string_view text) {
    return platform::EscapeControls(text, platform::Backslash::Doubled);
}

// Trailing spaces are skipped, then the digits just before them are read. "items: 42  " gives 42,
// while "42 items" and "abc" give nothing.
std::optional<long> TrailingNumber(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    std::size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1])))
        --begin;
    // At most 9 digits are read, so std::stol can never overflow.
    if (begin == end || end - begin > 9)
        return std::nullopt;
    return std::stol(std::string(text.substr(begin, end - begin)));
}

std::string DescribeStatus(int code, int value, std::string_view text) {
    // Every line starts with the raw code in brackets and then the label. Formatting specific to
    // the code follows.
    std::string line = "[" + std::to_string(code) + "] " + StatusLabel(code);
    switch (FromWire(code)) {
        case StatusCode::JobEnded:
            // A value of 1 means the job ran to its end, and any other value means the start was
            // refused.
            return line + (value == 1 ? " (ran to its end)" : " (start refused)");
        case StatusCode::EncryptProgress:
        case StatusCode::DecryptProgress:
            // For example, a value of 40 gives "... encrypting 40%". The text field is not shown
            // for progress codes.
            return line + " " + std::to_string(value) + "%";
        case StatusCode::ItemCount:
            if (auto n = TrailingNumber(text))
                return line + ": " + std::to_string(*n);
            // When the text has no trailing number, the code falls through to the general ": text"
            // form.
            break;
        case StatusCode::LowDiskSpace:
            // The text is the missing amount, "( 12 MB )".
            return text.empty() ? line : line + " " + PrintableText(text);
        default:
            break;
    }
    if (!text.empty())
        line += ": " + PrintableText(text);
    return line;
}

// The failure count is added only when the job ran to its end and at least one item failed. For
// example, 2 of 5 gives "...; 2 of 5 items failed)". Every other case uses the plain line from
// DescribeStatus.
std::string DescribeJobEnd(int value, std::size_t items, std::size_t failed) {
    if (value != 1 || failed == 0)
        return DescribeStatus(ToInt(StatusCode::JobEnded), value, {});
    return "[11] job ended (ran to its end; " + std::to_string(failed) + " of " +
           std::to_string(items) + (items == 1 ? " item failed)" : " items failed)");
}

}  // namespace jobowner
