// korvane-job info: what each file shows without its password (its format,
// version, data area and trailer), and with one, what its header holds.
#include <iostream>
#include <optional>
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
#include "jobowner/Usage.h"
#include "operations/ContainerTest.h"

namespace jobowner {

int InfoCommand(const std::vector<std::string>& args) {
    Options o;
    if (std::string problem = ParseOptions(args, kInfoOptions, &o); !problem.empty())
        return UsageError(problem, kExitUsage);
    if (o.paths.empty())
        return UsageError("info needs a file", kExitUsage);
    InstallDiagnosticSink();
    // The password only when one is given: what info shows first needs none.
    std::optional<std::string> password;
    if (!o.passwordFile.empty() || o.passwordStdin) {
        o.operation = Operation::Decrypt;
        std::string error;
        password = ObtainPassword(o, &error);
        if (password)
            error = CheckContainerPassword(*password);
        if (!error.empty()) {
            if (password)
                Wipe(*password);
            Complain(error);
            return kExitUsage;
        }
    }

    const FormatVersion version = VersionInForce();
    bool allGood = true;
    for (const std::string& given : o.paths) {
        const operations::ContainerFacts facts =
            operations::InspectContainer(AbsolutePath(given), password ? &*password : nullptr);
        allGood = allGood && InfoGood(facts);
        std::cout << (o.json ? InfoJson(facts, version) + "\n" : InfoText(facts, version))
                  << std::flush;
    }
    if (password)
        Wipe(*password);
    return allGood ? kExitSucceeded : kExitFailed;
}

}  // namespace jobowner
