/*
 * Serves the status pipe for a job whose program was started elsewhere, and prints what the job
 * reports until it ends. The options are checked first (no paths are allowed) and the save-as
 * policy is built. A StatusServer then writes each status through Output while this thread polls
 * for the end or a stop signal. Afterwards the log of the program beside korvane-job is split by
 * item for the summary, and the JobOutcome sets the exit code.
 */
#include <atomic>

#include "jobowner/Commands.h"
#include "jobowner/ItemResults.h"
#include "jobowner/JobOutcome.h"
#include "jobowner/Messages.h"
#include "jobowner/Options.h"
#include "jobowner/Output.h"
#include "jobowner/Paths.h"
#include "jobowner/ProgramLog.h"
#include "jobowner/Signals.h"
#include "jobowner/StatusServer.h"
#include "jobowner/Usage.h"

namespace jobowner {

int ListenCommand(const std::vector<std::string>& args) {
    Options o;
    if (std::string problem = ParseOptions(args, kListenOptions, &o); !problem.empty())
        return UsageError(problem, kExitRefused);
    if (!o.paths.empty())
        return UsageError("listen takes no paths", kExitRefused);
    std::string error;
    auto policy = MakePolicy(o, &error);
    if (!policy) {
        Complain(error);
        return kExitRefused;
    }
    // Blocked before the server starts, so its threads inherit the mask and stop signals stay
    // pending until TakeStopSignal takes them.
    BlockStopSignals();
    InstallDiagnosticSink();
    // The program is the one installed beside korvane-job.
    ProgramLog log(OwnFolder());
    log.MarkStart();
    Output output(ChooseOutputMode(o.json, o.quiet));
    std::atomic<bool> interrupted{false};
    StatusServer server(output, std::move(*policy), interrupted);
    if (!server.Serve(&error)) {
        Complain(error);
        return kExitRefused;
    }
    // Until the job's end (11), until a refused job's program hangs up (it
    // sends no 11 then), or until interrupted.
    server.WaitFor(std::chrono::milliseconds(200),
                   [&](const JobOutcome& outcome, std::size_t active) {
                       if (outcome.Refused() && active == 0)
                           return true;
                       if (TakeStopSignal(0) != 0)
                           interrupted = true;
                       return interrupted.load();
                   });
    const JobOutcome outcome = server.Outcome();
    if (interrupted && !outcome.Ended())
        Complain("interrupted before the job ended");
    const std::vector<std::vector<std::string>> itemLog = log.LinesByItem(outcome);
    // The log lines go into the summary only with --verbose, but they are always used to name what
    // each item became.
    output.Result(outcome, o.verbose ? itemLog : decltype(itemLog){},
                  WhatItemsBecame(outcome, itemLog));
    return outcome.ExitCode();
}

}  // namespace jobowner
