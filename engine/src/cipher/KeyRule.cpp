// The password-to-key rule: the same on every system.
#include <algorithm>

#include "engine/Cipher.h"
#include "platform/Text.h"

namespace engine {

// Only each UTF-16 unit's low byte counts, so U+0141 and 'A' give the same byte 0x41; units past
// kMaxPasswordUnits are dropped.
AesKey PasswordToKey(std::u16string_view password) {
    AesKey key{};
    const std::size_t units = std::min(password.size(), kMaxPasswordUnits);
    for (std::size_t i = 0; i < units; ++i) {
        key[i] = static_cast<std::uint8_t>(password[i] & 0xFF);
    }
    return key;
}

// Converted to UTF-16 first, so both overloads give one key per text.
AesKey PasswordToKey(std::string_view utf8Password) {
    return PasswordToKey(platform::Utf8ToUtf16(utf8Password));
}

}  // namespace engine
