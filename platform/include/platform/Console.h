#pragma once
// What a command-line program needs of the system: its arguments in UTF-8
// and whether someone at a terminal can answer it.
#include <string>
#include <vector>

namespace platform {

// The arguments after the program's own path, in UTF-8. On Windows they are
// read from the wide command line (GetCommandLineW), since main's argv
// holds them in the local code page; elsewhere they are argv itself.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// True when standard input is a terminal (a console on Windows), false for a
// file, a pipe or the null device.
bool StandardInputIsInteractive();

}  // namespace platform
