#pragma once
#include <string>

namespace platform {

// Full path of the running program file (/proc/self/exe; on Windows
// GetModuleFileNameW), or $KORVANE_PROGRAM_DIR/KorvaneCrypt (on Windows
// %KORVANE_PROGRAM_DIR%\KorvaneCrypt.exe) when that variable is set (tests,
// portable installs). Empty when it cannot be told.
std::string ProgramFilePath();

// The folder of the program file, without a trailing separator; empty when
// the program file cannot be told.
std::string ProgramFolder();

}  // namespace platform
