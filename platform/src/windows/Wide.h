#pragma once
// Inside the Windows platform layer only: the UTF-16 the W functions take,
// made from and back into the UTF-8 used everywhere else.
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace platform::windows {

inline std::wstring Wide(std::string_view text) {
    const std::u16string units = Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string Narrow(std::wstring_view text) {
    return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// The full path of the running program file (GetModuleFileNameW, however
// long); empty when it cannot be told.
std::string RunningProgramFile();

// The system's words for a Windows error number (FormatMessageW), without
// the trailing line break.
std::string ErrorText(unsigned long error);

}  // namespace platform::windows
