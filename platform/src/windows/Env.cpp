#include "platform/Env.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "Wide.h"

namespace platform {

using windows::Narrow;
using windows::Wide;

std::string GetEnv(const char* name) {
    return FindEnv(name).value_or(std::string());
}

std::optional<std::string> FindEnv(const char* name) {
    const std::wstring wideName = Wide(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wideName.c_str(), buffer.data(),
                                                static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            // Zero is also the length of a variable set to nothing.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (n < buffer.size())
            return Narrow(std::wstring_view(buffer.data(), n));
        buffer.resize(n);  // n counts the terminator when the buffer was too small
    }
}

// The C runtime keeps a copy of the environment of its own (getenv reads it):
// both are changed, so code reading either sees the same.
void SetEnv(const char* name, const std::string& value) {
    const std::wstring wideName = Wide(name);
    const std::wstring wideValue = Wide(value);
    _wputenv_s(wideName.c_str(), wideValue.c_str());
    SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

void UnsetEnv(const char* name) {
    const std::wstring wideName = Wide(name);
    _wputenv_s(wideName.c_str(), L"");
    SetEnvironmentVariableW(wideName.c_str(), nullptr);
}

}  // namespace platform
