/*
 * Gives the arguments after the program name, and tells whether standard input is a terminal.
 */
#include "platform/Console.h"

#include <unistd.h>

namespace platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

bool StandardInputIsInteractive() {
    return isatty(STDIN_FILENO) != 0;
}

}  // namespace platform
