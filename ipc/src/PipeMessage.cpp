/*
 * Keeps a pipe record as a fixed byte array: a type and two numbers set by the constructor, 32-bit
 * fields stored low byte first, and a text field of UTF-16 units (two bytes each, low byte first)
 * converted to and from UTF-8.
 */
#include "ipc/PipeMessage.h"

#include "platform/Text.h"

namespace ipc {

PipeMessage::PipeMessage(std::uint32_t type, std::int32_t firstNumber, std::int32_t secondNumber)
    : PipeMessage() {
    SetType(type);
    SetFirstNumber(firstNumber);
    SetSecondNumber(secondNumber);
}

// The offset must leave four bytes inside the record. Bytes 01 02 03 04 read as 0x04030201.
std::uint32_t PipeMessage::ReadU32(std::size_t offset) const {
    return static_cast<std::uint32_t>(bytes_[offset]) |
           static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
}

void PipeMessage::WriteU32(std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string PipeMessage::Text() const {
    std::u16string units;
    for (std::size_t i = 0; i < kTextFieldSize / 2; ++i) {
        char16_t unit = static_cast<char16_t>(bytes_[kTextOffset + 2 * i] |
                                              bytes_[kTextOffset + 2 * i + 1] << 8);
        // Reading stops at the first zero unit or at the field's end, so a completely filled field
        // needs no terminator.
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return platform::Utf16ToUtf8(units);
}

bool PipeMessage::SetText(std::string_view utf8) {
    // An embedded NUL would cut the text short when it is read back, so such text is refused.
    if (utf8.find('\0') != std::string_view::npos)
        return false;
    std::u16string units = platform::Utf8ToUtf16(utf8);
    // The limit counts UTF-16 units, not UTF-8 bytes: "é" is two bytes but one unit. A refused
    // text leaves the old field untouched.
    if (units.size() > kMaxTextUnits)
        return false;
    // The field is zeroed first, so a shorter text leaves no bytes of the previous one behind.
    for (std::size_t i = 0; i < kTextFieldSize; ++i)
        bytes_[kTextOffset + i] = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes_[kTextOffset + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        bytes_[kTextOffset + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return true;
}

}  // namespace ipc
