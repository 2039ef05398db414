// Helpers the Windows sources of the platform layer share.
#include <windows.h>

#include <vector>

#include "Wide.h"

namespace platform::windows {

// Returns the running program's full path as UTF-8, or an empty string when the system reports an
// error or the name never fits.
std::string RunningProgramFile() {
    // Long paths do not fit MAX_PATH: grow until the name is not cut.
    std::vector<wchar_t> buffer(MAX_PATH);
    // The buffer sizes tried are 260, 520, 1040 and so on up to 16640; doubling that gives 33280,
    // which ends the loop with an empty result.
    while (buffer.size() <= 32768) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // A count equal to the buffer size means the name was cut to fit, so only a smaller count
        // is the whole name.
        if (n < buffer.size())
            return Narrow(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

std::string ErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`; it is
    // copied and then released with LocalFree.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    LocalFree(text);
    // Trailing line breaks, spaces and periods are trimmed, so a message ending in ".\r\n" loses
    // all three.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    // A code with no system message still gives a text, such as "error 12345".
    if (message.empty())
        return "error " + std::to_string(error);
    return Narrow(message);
}

}  // namespace platform::windows
