#include "ipc/PipeMessage.h"
#include "jobowner/Commands.h"
#include "jobowner/Options.h"
#include "jobowner/Requests.h"
#include "jobowner/Usage.h"

namespace jobowner {

int StopCommand(const std::vector<std::string>& args) {
    Options o;
    if (std::string problem = ParseOptions(args, kStopOptions, &o); !problem.empty())
        return UsageError(problem, kExitUsage);
    if (!o.paths.empty())
        return UsageError("stop takes no arguments", kExitUsage);
    // First number 1: the program goes on sending statuses; 0: it sends none.
    return ReportRequest("stop", SendRequest(ipc::kMessageStop, o.noStatus ? 0 : 1, "", false, 0));
}

}  // namespace jobowner
