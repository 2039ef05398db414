#include "platform/Console.h"

#include <windows.h>

#include <shellapi.h>

#include "Wide.h"

namespace platform {

std::vector<std::string> CommandLineArguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(windows::Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

// The null device is a character device too; only a console has a mode.
bool StandardInputIsInteractive() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != nullptr && input != INVALID_HANDLE_VALUE &&
           GetFileType(input) == FILE_TYPE_CHAR && GetConsoleMode(input, &mode) != 0;
}

}  // namespace platform
