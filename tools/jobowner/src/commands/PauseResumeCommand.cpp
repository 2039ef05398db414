/*
 * Sends a pause or resume request to the running program, refusing any paths, and reports the
 * delivery as the exit code.
 */
#include "ipc/PipeMessage.h"
#include "jobowner/Commands.h"
#include "jobowner/Options.h"
#include "jobowner/Requests.h"
#include "jobowner/Usage.h"

namespace jobowner {

int PauseResumeCommand(const std::string& command, const std::vector<std::string>& args) {
    Options o;
    if (std::string problem = ParseOptions(args, kPauseResumeOptions, &o); !problem.empty())
        return UsageError(problem, kExitUsage);
    if (!o.paths.empty())
        return UsageError(command + " takes no arguments", kExitUsage);
    // Any command string other than "pause" sends a resume.
    const auto type = command == "pause" ? ipc::kMessagePause : ipc::kMessageResume;
    return ReportRequest(command, SendRequest(type, 0, "", true, o.timeoutSeconds));
}

}  // namespace jobowner
