#pragma once
// korvane-job's commands, one a file under src/commands. Each takes the
// arguments after its name and gives the exit code.
#include <string>
#include <vector>

namespace jobowner {

int RunCommand(const std::vector<std::string>& args);
int ListenCommand(const std::vector<std::string>& args);
int OpenCommand(const std::vector<std::string>& args);
int StopCommand(const std::vector<std::string>& args);
int TestCommand(const std::vector<std::string>& args);
int InfoCommand(const std::vector<std::string>& args);
// `command` is "pause" or "resume".
int PauseResumeCommand(const std::string& command, const std::vector<std::string>& args);

}  // namespace jobowner
