#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "ipc/PipeMessage.h"
#include "jobowner/ChildProcess.h"
#include "jobowner/Commands.h"
#include "jobowner/ItemResults.h"
#include "jobowner/JobOutcome.h"
#include "jobowner/Messages.h"
#include "jobowner/Options.h"
#include "jobowner/Output.h"
#include "jobowner/Password.h"
#include "jobowner/Paths.h"
#include "jobowner/ProgramLock.h"
#include "jobowner/ProgramLog.h"
#include "jobowner/Requests.h"
#include "jobowner/Signals.h"
#include "jobowner/SilentCommand.h"
#include "jobowner/StatusServer.h"
#include "jobowner/Usage.h"

namespace jobowner {

namespace {

constexpr const char* kProgramName = "KorvaneCrypt";
// The previous job's program holds the instance lock through its pause after
// status 11 (under a second); a program started meanwhile would refuse.
constexpr std::chrono::milliseconds kPreviousProgramWait{3000};
// How often a stop signal and the program's end are looked for; the job's
// end is seen at once.
constexpr std::chrono::milliseconds kPollStep{50};

// What run needs before it asks for the password.
struct RunPlan {
    Options options;
    std::vector<std::string> paths;  // absolute
    SaveAsPolicy policy = SaveAsPolicy::Decline();
    std::string program;
};

// The plan, or the exit code of a refusal (already told).
std::optional<RunPlan> Plan(const std::vector<std::string>& args, int* exitCode) {
    *exitCode = kExitRefused;
    RunPlan plan;
    Options& o = plan.options;
    if (std::string problem = ParseOptions(args, kRunOptions, &o); !problem.empty()) {
        UsageError(problem, kExitRefused);
        return std::nullopt;
    }
    if (!o.operation) {
        UsageError("run needs --encrypt or --decrypt", kExitRefused);
        return std::nullopt;
    }
    if (o.operation == Operation::Decrypt && o.actionGiven && o.action == OriginalAction::Delete)
        Complain("note: --delete-original has effect on encryption only");
    for (const auto& p : o.paths)
        plan.paths.push_back(AbsolutePath(p));
    if (std::string problem = CheckPaths(plan.paths); !problem.empty()) {
        Complain("job refused: " + problem);
        return std::nullopt;
    }
    std::string error;
    auto policy = MakePolicy(o, &error);
    if (!policy) {
        Complain(error);
        return std::nullopt;
    }
    plan.policy = std::move(*policy);
    plan.program = AbsolutePath(o.program.empty() ? OwnFolder() + "/" + kProgramName : o.program);
    if (access(plan.program.c_str(), X_OK) != 0) {
        Complain("cannot run " + plan.program + ": " + std::strerror(errno));
        return std::nullopt;
    }
    return plan;
}

// The program's command line with the password in it; empty when refused.
std::vector<std::string> SilentArguments(const RunPlan& plan) {
    std::string error;
    auto password = ObtainPassword(plan.options, &error);
    if (!password) {
        Complain(error);
        return {};
    }
    std::vector<std::string> argv;
    const bool built = BuildSilentArguments(plan.program, *plan.options.operation, *password,
                                            plan.options.action, plan.paths, &argv, &error);
    Wipe(*password);
    if (!built) {
        Complain("job refused: " + error);
        return {};
    }
    return argv;
}

void WipeAll(std::vector<std::string>& argv) {
    for (auto& a : argv)
        Wipe(a);
}

// Waits until the job has ended (status 11) or the program has gone. The
// program's pause after 11 is not waited out: the files are in place by
// then, and the program ends by itself. Ctrl-C asks for a stop, a second one
// ends the program.
void FollowJob(ChildProcess& child, StatusServer& server, std::atomic<bool>& interrupted) {
    int stopSignals = 0;
    while (!server.WaitForEnd(kPollStep) && !child.TryWait()) {
        if (TakeStopSignal(0) == 0)
            continue;
        interrupted = true;
        if (++stopSignals == 1) {
            Complain("stopping the job (again to end the program at once)");
            const RequestResult stop = SendRequest(ipc::kMessageStop, 1, "", false, 0);
            if (!stop.delivered) {
                Complain("stop request failed (" + stop.error + "); ending the program");
                child.Signal(SIGTERM);
            }
        } else {
            child.Signal(SIGTERM);
        }
    }
}

}  // namespace

int RunCommand(const std::vector<std::string>& args) {
    int exitCode = kExitRefused;
    std::optional<RunPlan> plan = Plan(args, &exitCode);
    if (!plan)
        return exitCode;
    // From here on Ctrl-C and friends are taken by the main thread; every
    // thread started later inherits the blocked set.
    BlockStopSignals();
    std::vector<std::string> argv = SilentArguments(*plan);
    if (argv.empty())
        return kExitRefused;

    InstallDiagnosticSink();
    Output output(ChooseOutputMode(plan->options.json, plan->options.quiet));
    std::atomic<bool> interrupted{false};
    StatusServer server(output, std::move(plan->policy), interrupted);
    std::string error;
    if (!server.Serve(&error)) {
        WipeAll(argv);
        Complain(error);
        return kExitRefused;
    }
    WaitForProgramLock(kPreviousProgramWait);
    // Read after the job for --verbose, and for the files the items became.
    ProgramLog log(std::filesystem::path(plan->program).parent_path().string());
    log.MarkStart();
    ChildProcess child;
    const bool started = child.Start(argv, &error);
    WipeAll(argv);
    if (!started) {
        Complain(error);
        return kExitRefused;
    }
    FollowJob(child, server, interrupted);
    if (!server.Outcome().EndSeen())
        server.Drain();
    child.ReplayOutput();
    const JobOutcome outcome = server.Outcome();
    if (!outcome.Ended())
        Complain("KorvaneCrypt " + child.EndDescription() + " without reporting the job's end");
    else if (child.TryWait() && !child.EndedNormally())
        Complain("KorvaneCrypt " + child.EndDescription());
    const std::vector<std::vector<std::string>> itemLog = log.LinesByItem(outcome);
    output.Result(outcome, plan->options.verbose ? itemLog : decltype(itemLog){},
                  WhatItemsBecame(outcome, itemLog));
    return outcome.ExitCode();
}

}  // namespace jobowner
