#pragma once
// The options of korvane-job's commands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobowner/SaveAsPolicy.h"
#include "jobowner/SilentCommand.h"

namespace jobowner {

inline constexpr int kDefaultTimeoutSeconds = 10;

struct Options {
    std::optional<Operation> operation;
    OriginalAction action = OriginalAction::Keep;
    bool actionGiven = false;
    std::string passwordFile;
    bool passwordStdin = false;
    std::string program;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    std::optional<std::string> saveAs;
    bool decline = false;
    bool noStatus = false;
    int timeoutSeconds = kDefaultTimeoutSeconds;
    std::vector<std::string> paths;  // the arguments that are not options
};

// The options each command takes.
extern const std::vector<std::string_view> kRunOptions;
extern const std::vector<std::string_view> kListenOptions;
extern const std::vector<std::string_view> kOpenOptions;
extern const std::vector<std::string_view> kStopOptions;
extern const std::vector<std::string_view> kPauseResumeOptions;
extern const std::vector<std::string_view> kTestOptions;
extern const std::vector<std::string_view> kInfoOptions;

// Parses `args` allowing the options named in `allowed`. Empty on success,
// else the problem.
std::string ParseOptions(const std::vector<std::string>& args,
                         const std::vector<std::string_view>& allowed, Options* options);

// How save-as requests are answered; nullopt (and *error) when --save-as names
// a place that cannot be.
std::optional<SaveAsPolicy> MakePolicy(const Options& options, std::string* error);

}  // namespace jobowner
