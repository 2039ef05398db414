/*
 * Reads and writes values in INI-style profile text. A read loads the whole file, drops a leading
 * UTF-8 byte order mark and splits the text into lines that keep their byte offsets. It then finds
 * the first section whose name matches without regard to case, and the first matching key in it
 * wins. A write rebuilds the whole text with WithString, then overwrites the file in place through
 * one descriptor. WithString replaces the key's line, inserts the key after the section's last
 * entry, or appends a new section.
 */
#include "platform/Ini.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/File.h"
#include "platform/Text.h"

namespace platform::ini {

namespace {

// Reads in 8 KiB chunks until Read returns 0; any read error discards what was read and gives
// nullopt.
std::optional<std::string> ReadAll(const std::string& path) {
    File f = File::Open(path, OpenMode::Read);
    if (!f.IsOpen())
        return std::nullopt;
    std::string data;
    char buf[8192];
    for (;;) {
        const long long n = f.Read(buf, sizeof buf);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    // Dropping the byte order mark keeps it out of the first line's text, so a header on that line
    // is still seen as one.
    if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0)
        data.erase(0, 3);
    return data;
}

// The offsets let WithString splice the original bytes and keep each line's own break, while text
// is what the parsers look at.
struct Line {
    std::size_t begin;  // offset of the first byte
    std::size_t end;    // offset just after the line's '\n' (or the end of data)
    std::string text;   // without the line break
};

std::vector<Line> SplitLines(const std::string& data) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    // A last line without a '\n' still counts as a line; empty data gives no lines.
    while (pos < data.size()) {
        std::size_t nl = data.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? data.size() : nl + 1;
        std::size_t textEnd = nl == std::string::npos ? data.size() : nl;
        // Strips every trailing CR, so "\n" and "\r\n" endings give the same text; a lone CR is
        // not a line break.
        while (textEnd > pos && data[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back({pos, end, data.substr(pos, textEnd - pos)});
        pos = end;
    }
    return lines;
}

// Section name when the line is a section header.
std::optional<std::string> SectionOf(const std::string& line) {
    const std::string t = Trim(line);
    // The header is taken after trimming, and text after the first ']' is ignored, so "[ Main ] ;
    // note" gives "Main".
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return Trim(std::string_view(t).substr(1, close - 1));
}

// Key and value when the line is "key=value".
bool SplitEntry(const std::string& line, std::string& key, std::string& value) {
    // Splits at the first '=', so a value may itself hold '='. A key that is empty or starts with
    // ';' counts as a comment, so ";a=b" is no entry.
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(std::string_view(line).substr(0, eq));
    value = Trim(std::string_view(line).substr(eq + 1));
    return !key.empty() && key.front() != ';';
}

std::optional<std::string> LookupIn(const std::string& data, const std::string& section,
                                    const std::string& key) {
    bool inSection = false;
    for (const Line& line : SplitLines(data)) {
        if (auto s = SectionOf(line.text)) {
            if (inSection)
                return std::nullopt;  // only the first matching section counts
            // A header turns matching on or off; lines before any header are never matched.
            inSection = EqualsNoCase(*s, section);
            continue;
        }
        std::string k, v;
        if (inSection && SplitEntry(line.text, k, v) && EqualsNoCase(k, key)) {
            // Removes one pair of matching outer quotes, so 'abc' gives abc, while a value whose
            // opening and closing quotes differ stays whole.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Lookup(const std::string& path, const std::string& section,
                                  const std::string& key) {
    const auto data = ReadAll(path);
    if (!data)
        return std::nullopt;
    return LookupIn(*data, section, key);
}

// Keeps at most `units` UTF-16 code units and drops a high surrogate left alone at the cut, so no
// half character is returned. Text that already fits comes back byte for byte, even if it is not
// valid UTF-8.
std::string CutToUnits(const std::string& text, std::size_t units) {
    std::u16string u = Utf8ToUtf16(text);
    if (u.size() <= units)
        return text;
    u.resize(units);
    if (!u.empty() && u.back() >= 0xD800 && u.back() <= 0xDBFF)
        u.pop_back();
    return Utf16ToUtf8(u);
}

}  // namespace

std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& defaultValue, std::size_t bufferUnits) {
    // A zero-sized buffer gives an empty string. Otherwise the text is cut to bufferUnits - 1
    // units, so 4 gives at most 3.
    if (bufferUnits == 0)
        return {};
    auto value = Lookup(path, section, key);
    return CutToUnits(value ? *value : defaultValue, bufferUnits - 1);
}

std::optional<std::string> ReadText(const std::string& path) {
    return ReadAll(path);
}

std::string GetStringFrom(const std::string& text, const std::string& section,
                          const std::string& key, const std::string& defaultValue,
                          std::size_t bufferUnits) {
    if (bufferUnits == 0)
        return {};
    // Strips the byte order mark here, as ReadAll does for a file.
    const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    auto value = LookupIn(bom ? text.substr(3) : text, section, key);
    return CutToUnits(value ? *value : defaultValue, bufferUnits - 1);
}

int GetInt(const std::string& path, const std::string& section, const std::string& key,
           int defaultValue) {
    auto value = Lookup(path, section, key);
    if (!value)
        return defaultValue;
    const std::string& v = *value;
    // Reads an optional sign and the leading digits, and stops at the first other character.
    // "12abc" gives 12, and "abc" gives 0 rather than the default. The magnitude is capped at
    // 0x7FFFFFFF, so "-99999999999" gives -2147483647.
    std::size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        negative = v[i++] == '-';
    long long n = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) {
        n = n * 10 + (v[i++] - '0');
        if (n > 0x7FFFFFFF)
            n = 0x7FFFFFFF;
    }
    return static_cast<int>(negative ? -n : n);
}

std::string WithString(const std::string& data, const std::string& section, const std::string& key,
                       const std::string& value) {
    // New lines use CRLF when the text already holds one or is empty; otherwise they use LF.
    const std::string eol =
        (data.find("\r\n") != std::string::npos || data.empty()) ? "\r\n" : "\n";
    const std::string entry = key + "=" + value;
    const auto lines = SplitLines(data);
    bool inSection = false;
    std::optional<std::size_t> sectionEnd;  // where a new key of the section goes
    std::string out;
    bool done = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        const Line& line = lines[i];
        if (auto s = SectionOf(line.text)) {
            // Reaching the next header ends the section, and a new key goes just before that
            // header.
            if (inSection) {
                sectionEnd = line.begin;
                break;
            }
            inSection = EqualsNoCase(*s, section);
            // A key added to a section with no entries goes straight after its header line.
            if (inSection)
                sectionEnd = line.end;
            continue;
        }
        if (!inSection)
            continue;
        std::string k, v;
        if (SplitEntry(line.text, k, v)) {
            if (EqualsNoCase(k, key)) {
                // Keep the line's own line break, replace its text.
                const std::string brk = data.substr(line.begin + line.text.size(),
                                                    line.end - line.begin - line.text.size());
                out = data.substr(0, line.begin) + entry + brk + data.substr(line.end);
                done = true;
            } else {
                // The insertion point moves past each other entry. A new key therefore lands after
                // the section's last entry and before any comments or blank lines that follow it.
                sectionEnd = line.end;
            }
        }
    }
    if (!done) {
        if (sectionEnd) {
            std::string prefix = data.substr(0, *sectionEnd);
            // A last line without a break gets one before the new entry is added.
            if (!prefix.empty() && prefix.back() != '\n')
                prefix += eol;
            out = prefix + entry + eol + data.substr(*sectionEnd);
        } else {
            // With no matching section, one is appended; empty data with section S and k=v gives
            // "[S]\r\nk=v\r\n".
            out = data;
            if (!out.empty() && out.back() != '\n')
                out += eol;
            out += "[" + section + "]" + eol + entry + eol;
        }
    }
    return out;
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
    std::string data;
    // A missing file starts as empty text; an existing file that cannot be read fails without
    // writing.
    if (PathExists(path)) {
        auto existing = ReadAll(path);
        if (!existing)
            return false;
        data = std::move(*existing);
    }
    const std::string out = WithString(data, section, key, value);
    // Write in place so other openers keep seeing the same file.
    // Profile files are read by the suite's other processes.
    File f = File::Open(path, PathExists(path) ? OpenMode::ReadWriteExisting : OpenMode::CreateNew,
                        nullptr, Permissions::ReadableFile());
    if (!f.IsOpen())
        return false;
    // Each step must succeed in turn; the first failure returns false.
    return f.Truncate(0) && f.Seek(0) && f.WriteAll(out.data(), out.size());
}

}  // namespace platform::ini
