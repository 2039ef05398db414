// korvane-job: owns silent jobs of KorvaneCrypt and sends it requests.
//   korvane-job run --encrypt|--decrypt [options] PATH...
//   korvane-job listen [--json] [--save-as PATH | --decline]
//   korvane-job open --encrypt|--decrypt PATH
//   korvane-job stop [--no-status] | pause | resume
//   korvane-job test [--password-file F | --password-stdin] [--json] PATH...
//   korvane-job info [--password-file F | --password-stdin] [--json] PATH...
// The commands live in jobowner/src/commands, one a file; see Usage.cpp for
// the options and the exit codes.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "jobowner/Commands.h"
#include "jobowner/JobOutcome.h"
#include "jobowner/Messages.h"
#include "jobowner/Usage.h"
#include "korvane/Version.h"

using namespace jobowner;

namespace {

// --help anywhere wins; a password on the command line is refused before
// anything else, so it is never used.
std::optional<int> EarlyAnswer(const std::string& command, const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--password" || a.rfind("--password=", 0) == 0) {
            Complain(
                "the password is never taken from the arguments: use --password-file, "
                "--password-stdin or the prompt");
            return command == "run" || command == "test" ? kExitRefused : kExitUsage;
        }
    }
    return std::nullopt;
}

int Dispatch(const std::string& command, const std::vector<std::string>& args) {
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "korvane-job (Korvane Crypt) " << KORVANE_VERSION << "\n";
        return 0;
    }
    if (auto answer = EarlyAnswer(command, args))
        return *answer;
    if (command == "run")
        return RunCommand(args);
    if (command == "listen")
        return ListenCommand(args);
    if (command == "open")
        return OpenCommand(args);
    if (command == "stop")
        return StopCommand(args);
    if (command == "test")
        return TestCommand(args);
    if (command == "info")
        return InfoCommand(args);
    if (command == "pause" || command == "resume")
        return PauseResumeCommand(command, args);
    return UsageError("unknown command: " + command, kExitUsage);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return UsageError("no command", kExitUsage);
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        return Dispatch(command, args);
    } catch (const std::exception& e) {
        Complain(std::string("unexpected failure: ") + e.what());
        return 1;
    }
}
