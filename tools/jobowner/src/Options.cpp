/*
 * Parses command-line arguments against a per-command allow-list. ParseOptions walks the arguments
 * in order. Plain words, "-" and everything after "--" become paths. Each option is looked up in
 * kOptionTable, checked against the allowed list, handed the next argument if it takes one, and
 * applied to Options. Conflicts between different options are checked only after all arguments are
 * read. MakePolicy then turns the save-as fields into a SaveAsPolicy, checking that the target
 * folder exists.
 */
#include "jobowner/Options.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "jobowner/Paths.h"

namespace fs = std::filesystem;

namespace jobowner {

namespace {

// Sets what an option means; empty on success, else the problem. `value` is
// the next argument for an option that takes one.
using Apply = std::string (*)(const std::string& value, Options& o);

// One row per option: missingValue is used only when takesValue is set, and apply reports a
// problem as a non-empty string.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    const char* missingValue;  // the problem when the value is missing
    Apply apply;
};

// Repeating the same operation is accepted; only the opposite one is an error.
std::string SetOperation(Options& o, Operation op) {
    if (o.operation && *o.operation != op)
        return "--encrypt and --decrypt exclude each other";
    o.operation = op;
    return {};
}

// actionGiven tells a chosen action from the field's initial value, so the first choice always
// sets it and only a contrary second one fails.
std::string SetAction(Options& o, OriginalAction action) {
    if (o.actionGiven && o.action != action)
        return "--keep-original and --delete-original exclude each other";
    o.action = action;
    o.actionGiven = true;
    return {};
}

std::string SetTimeout(const std::string& v, Options& o) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // The end check rejects trailing text such as "10s". Out-of-range or overflowing values fall
    // outside 1 to 3600 and are rejected.
    if (v.empty() || *end != '\0' || n < 1 || n > 3600)
        return "--timeout takes 1 to 3600 seconds";
    o.timeoutSeconds = static_cast<int>(n);
    return {};
}

std::string NonEmpty(const std::string& v, std::string& field, const char* problem) {
    if (v.empty())
        return problem;
    field = v;
    return {};
}

// The array size must equal the entry count; order does not matter because FindOption compares
// every name exactly.
const std::array<OptionRule, 16> kOptionTable{{
    {"--encrypt", false, nullptr,
     [](const std::string&, Options& o) { return SetOperation(o, Operation::Encrypt); }},
    {"--decrypt", false, nullptr,
     [](const std::string&, Options& o) { return SetOperation(o, Operation::Decrypt); }},
    {"--keep-original", false, nullptr,
     [](const std::string&, Options& o) { return SetAction(o, OriginalAction::Keep); }},
    {"--delete-original", false, nullptr,
     [](const std::string&, Options& o) { return SetAction(o, OriginalAction::Delete); }},
    {"--password-file", true, "--password-file needs a file",
     [](const std::string& v, Options& o) {
         return NonEmpty(v, o.passwordFile, "--password-file needs a file");
     }},
    {"--password-stdin", false, nullptr,
     [](const std::string&, Options& o) {
         o.passwordStdin = true;
         return std::string();
     }},
    {"--program", true, "--program needs a path",
     [](const std::string& v, Options& o) {
         return NonEmpty(v, o.program, "--program needs a path");
     }},
    {"--json", false, nullptr,
     [](const std::string&, Options& o) {
         o.json = true;
         return std::string();
     }},
    {"--quiet", false, nullptr,
     [](const std::string&, Options& o) {
         o.quiet = true;
         return std::string();
     }},
    {"-q", false, nullptr,
     [](const std::string&, Options& o) {
         o.quiet = true;
         return std::string();
     }},
    {"--verbose", false, nullptr,
     [](const std::string&, Options& o) {
         o.verbose = true;
         return std::string();
     }},
    {"-v", false, nullptr,
     [](const std::string&, Options& o) {
         o.verbose = true;
         return std::string();
     }},
    {"--save-as", true, "--save-as needs a path",
     [](const std::string& v, Options& o) {
         if (v.empty())
             return std::string("--save-as needs a path");
         o.saveAs = v;
         return std::string();
     }},
    {"--decline", false, nullptr,
     [](const std::string&, Options& o) {
         o.decline = true;
         return std::string();
     }},
    {"--no-status", false, nullptr,
     [](const std::string&, Options& o) {
         o.noStatus = true;
         return std::string();
     }},
    {"--timeout", true, "--timeout needs a number of seconds", SetTimeout},
}};

// Exact match only, so a joined form such as "--timeout=5" is unknown.
const OptionRule* FindOption(std::string_view name) {
    for (const auto& option : kOptionTable) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// Pairs of options that exclude each other (checked once all are read).
std::string CheckExclusions(const Options& o) {
    if (o.saveAs && o.decline)
        return "--save-as and --decline exclude each other";
    if (o.json && o.quiet)
        return "--json and --quiet exclude each other";
    if (!o.passwordFile.empty() && o.passwordStdin)
        return "--password-file and --password-stdin exclude each other";
    return {};
}

}  // namespace

// Per-command allow-lists: a known option missing from a command's list is refused as unknown for
// that command.
const std::vector<std::string_view> kRunOptions = {
    "--encrypt",        "--decrypt", "--keep-original", "--delete-original", "--password-file",
    "--password-stdin", "--program", "--json",          "--quiet",           "-q",
    "--verbose",        "-v",        "--save-as",       "--decline"};
const std::vector<std::string_view> kListenOptions = {
    "--json", "--quiet", "-q", "--verbose", "-v", "--save-as", "--decline"};
const std::vector<std::string_view> kOpenOptions = {"--encrypt", "--decrypt", "--timeout"};
const std::vector<std::string_view> kStopOptions = {"--no-status"};
const std::vector<std::string_view> kPauseResumeOptions = {"--timeout"};
const std::vector<std::string_view> kTestOptions = {"--password-file", "--password-stdin",
                                                    "--json"};
const std::vector<std::string_view> kInfoOptions = {"--password-file", "--password-stdin",
                                                    "--json"};

std::string ParseOptions(const std::vector<std::string>& args,
                         const std::vector<std::string_view>& allowed, Options* o) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty argument and a lone "-" are paths, not options.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            o->paths.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionRule* option = FindOption(a);
        if (!option || std::find(allowed.begin(), allowed.end(), a) == allowed.end())
            return "unknown option for this command: " + a;
        std::string value;
        if (option->takesValue) {
            // The next argument is taken as the value even if it starts with a dash, so "--program
            // --json" sets program to "--json".
            if (i + 1 >= args.size())
                return option->missingValue;
            value = args[++i];
        }
        if (std::string problem = option->apply(value, *o); !problem.empty())
            return problem;
    }
    // Conflicts are only reported when every argument parsed.
    return CheckExclusions(*o);
}

// Decline is checked first, then a missing save-as means Ask; ParseOptions already refuses decline
// together with save-as.
std::optional<SaveAsPolicy> MakePolicy(const Options& o, std::string* error) {
    if (o.decline)
        return SaveAsPolicy::Decline();
    if (!o.saveAs)
        return SaveAsPolicy::Ask();
    const std::string target = AbsolutePath(*o.saveAs);
    std::error_code ec;
    const bool isFolder = fs::is_directory(target, ec);
    // Accepts an existing folder, or a path whose parent folder exists, such as a new file in an
    // existing folder. A filesystem error reads as "not a folder".
    if (!isFolder && !fs::is_directory(fs::path(target).parent_path(), ec)) {
        *error = "--save-as: no such folder: " + fs::path(target).parent_path().string();
        return std::nullopt;
    }
    return SaveAsPolicy::Target(target, isFolder);
}

}  // namespace jobowner
