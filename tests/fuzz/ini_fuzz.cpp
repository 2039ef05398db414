// The profile-string reader and writer on any file: reads respect the
// caller's buffer, a written value reads back, and writing one key changes no
// other key's value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

// A name the writer can put on a line of its own and the reader finds again.
bool PlainName(const std::string& name) {
    // An empty name can't be written on a line of its own.
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        // Only printable ASCII without space, brackets, '=' or ';' counts as plain.
        if (c < 0x21 || c > 0x7E || c == '[' || c == ']' || c == '=' || c == ';')
            return false;
    }
    return true;
}

bool PlainValue(const std::string& value) {
    // Values with line breaks, or that Trim would shorten, are not plain.
    if (value.find_first_of("\r\n") != std::string::npos || platform::Trim(value) != value)
        return false;
    // Values wrapped in matching quotes, such as "x" or 'x', are excluded as well.
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    return !quoted;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // The caller's buffer size, 0 to 255 units.
    const std::size_t bufferUnits = in.Byte();
    const std::string section = in.Text(32);
    const std::string key = in.Text(32);
    const std::string value = in.Text(64);
    const std::string otherSection = in.Text(32);
    const std::string otherKey = in.Text(32);
    const std::vector<std::uint8_t> content = in.Rest();

    fuzz::Scratch scratch;
    const std::string path = scratch.Child("settings.ini");
    fuzz::WriteBytes(path, content.data(), content.size());

    // The result plus its terminator must fit the buffer; a buffer of 0 counts as 1, so the read
    // must then be empty.
    const std::string read = platform::ini::GetString(path, section, key, "default", bufferUnits);
    FUZZ_CHECK(platform::Utf8ToUtf16(read).size() + 1 <= std::max<std::size_t>(bufferUnits, 1),
               read);
    (void)platform::ini::GetInt(path, section, key, -1);

    // Read before the write. The same default is used afterwards, so a key that stays absent
    // compares equal.
    const std::string otherBefore =
        platform::ini::GetString(path, otherSection, otherKey, "\x01missing", 4096);
    // The write must succeed for any section, key and value, plain or not.
    FUZZ_CHECK(platform::ini::WriteString(path, section, key, value), "");
    // Reads back only names and values the reader is meant to find again.
    if (PlainName(section) && PlainName(key) && PlainValue(value)) {
        const std::string back = platform::ini::GetString(path, section, key, "\x01missing", 4096);
        FUZZ_CHECK(back == value, back + " instead of " + value);
        // Names compare without regard to case, so an equal pair is the key just written, which
        // may rightly change.
        const bool sameKey =
            platform::EqualsNoCase(section, otherSection) && platform::EqualsNoCase(key, otherKey);
        if (!sameKey) {
            const std::string otherAfter =
                platform::ini::GetString(path, otherSection, otherKey, "\x01missing", 4096);
            FUZZ_CHECK(otherAfter == otherBefore, otherBefore + " became " + otherAfter);
        }
    }
    return 0;
}
