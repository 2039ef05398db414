// korvane-job test: each container checked as far as its decryption would go
// before anything is written, in this process, by the engine's own steps.
#include <string>
#include <vector>

#include "jobowner/Commands.h"
#include "jobowner/ContainerReport.h"
#include "jobowner/JobOutcome.h"
#include "jobowner/Messages.h"
#include "jobowner/Options.h"
#include "jobowner/Password.h"
#include "jobowner/Paths.h"
#include "jobowner/SilentCommand.h"
#include "jobowner/StatusText.h"
#include "jobowner/Usage.h"
#include "operations/ContainerTest.h"
#include "operations/JobItems.h"
#include "platform/File.h"

namespace jobowner {

int TestCommand(const std::vector<std::string>& args) {
    Options o;
    if (std::string problem = ParseOptions(args, kTestOptions, &o); !problem.empty())
        return UsageError(problem, kExitRefused);
    if (o.paths.empty())
        return UsageError("test needs a container or a folder", kExitRefused);
    // Platform trouble is kept here, never written to the program's log.
    InstallDiagnosticSink();
    // Asked once, as a decryption asks.
    o.operation = Operation::Decrypt;
    std::string error;
    std::optional<std::string> password = ObtainPassword(o, &error);
    if (password)
        error = CheckContainerPassword(*password);
    if (!error.empty()) {
        if (password)
            Wipe(*password);
        Complain("test refused: " + error);
        return kExitRefused;
    }

    const FormatVersion version = VersionInForce();
    JobOutcome outcome;
    TestReport report(o.json);
    for (const std::string& given : o.paths) {
        const std::string path = AbsolutePath(given);
        // A path that is not there is an item the job reports missing.
        std::vector<operations::JobItem> items = operations::ListJobItems(path);
        if (!platform::PathExists(path))
            items.push_back({path, std::nullopt});
        for (const operations::JobItem& item : items)
            report.Item(operations::TestContainer(item, *password, version), outcome);
    }
    Wipe(*password);
    outcome.Observe(ToInt(StatusCode::JobEnded), 1, {});
    report.Result(outcome);
    return outcome.ExitCode();
}

}  // namespace jobowner
