#pragma once
// For the tests of the Windows implementation.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Text.h"

namespace wintest {

inline std::wstring Wide(const std::string& text) {
    const std::u16string units = platform::Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

// Wine is not Windows: what it does not enforce is tested only on Windows.
inline bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Runs `program` with `arguments` (quoted for the command line as the C
// runtime splits it), standard input from the null device, output
// discarded; its exit code, or -1 when it could not be started.
inline int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    auto quote = [](const std::wstring& argument) {
        std::wstring out = L"\"";
        std::size_t backslashes = 0;
        for (wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            out.push_back(c);
        }
        out.append(backslashes * 2, L'\\');
        return out + L"\"";
    };
    std::wstring commandLine = quote(Wide(program));
    for (const std::string& argument : arguments)
        commandLine += L" " + quote(Wide(argument));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(nul);
    if (!started)
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace wintest
