// The program's command-line parsers on any line, and the job owner's
// command line read back by the program: whatever korvane-job accepts to
// send, the program parses into the very same job.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/CommandLine.h"
#include "jobowner/SilentCommand.h"

namespace {

// Checks properties every line must have; it runs on the raw input and again on the line rebuilt
// from built arguments.
void CheckParsers(const std::string& line) {
    const app::CommandLineTokens tokens = app::SplitCommandLine(line);
    // Tokens 1 through 4 must hold no '-', whatever the line.
    for (std::size_t i = 1; i < 5; ++i)
        FUZZ_CHECK(tokens[i].find('-') == std::string::npos, tokens[i]);

    // Silent-command results are checked only for lines IsSilent accepts.
    if (app::IsSilent(line)) {
        const app::SilentParseResult parsed = app::ParseSilentCommand(line);
        // A successful parse must give a known operation and original-file action, a non-empty
        // password, and between one and kMaxJobPaths paths, each non-empty and free of '|'.
        if (parsed.error == app::SilentError::None) {
            const app::SilentCommand& c = parsed.command;
            FUZZ_CHECK(c.operationType == app::kOperationEncrypt ||
                           c.operationType == app::kOperationDecrypt,
                       "");
            FUZZ_CHECK(c.originalFileAction == app::kOriginalActionKeep ||
                           c.originalFileAction == app::kOriginalActionDelete,
                       "");
            FUZZ_CHECK(!c.password.empty(), "");
            FUZZ_CHECK(!c.paths.empty() && c.paths.size() <= app::kMaxJobPaths, line);
            for (const std::string& p : c.paths)
                FUZZ_CHECK(!p.empty() && p.find('|') == std::string::npos, p);
        } else {
            // Every parse error must map to a non-empty log line.
            FUZZ_CHECK(std::string(app::SilentErrorLogLine(parsed.error)).size() > 0, "");
        }
    }
    const app::InteractivePreset preset = app::ParseInteractivePreset(line);
    if (preset.status == app::PresetStatus::Preset) {
        FUZZ_CHECK(preset.presetOperation == app::kPresetEncrypt ||
                       preset.presetOperation == app::kPresetDecrypt,
                   "");
    } else {
        // Any status other than Preset must leave no path behind.
        FUZZ_CHECK(preset.presetPath.empty(), preset.presetPath);
    }
}

}  // namespace

// Runs once per process, before any input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole input as one line, zero bytes included.
    const std::string line(reinterpret_cast<const char*>(data), size);
    CheckParsers(line);

    // The same bytes as korvane-job's job: flags, password, then paths
    // separated by zero bytes.
    fuzz::Input in(data, size);
    // The same bytes are read again as job fields. Bit 0 picks Encrypt and bit 1 picks Delete:
    // flags 3 gives Encrypt/Delete, flags 0 gives Decrypt/Keep.
    const std::uint8_t flags = in.Byte();
    const std::string password = in.Text(64);
    std::vector<std::string> paths;
    // At most 9 paths, each made absolute with a leading '/'. An empty text between two zero bytes
    // still yields the path "/".
    while (in.Left() && paths.size() < 9)
        paths.push_back("/" + in.Text(256));
    const auto operation =
        (flags & 1) ? jobowner::Operation::Encrypt : jobowner::Operation::Decrypt;
    const auto action =
        (flags & 2) ? jobowner::OriginalAction::Delete : jobowner::OriginalAction::Keep;
    std::vector<std::string> argv;
    std::string error;
    if (!jobowner::BuildSilentArguments("/opt/korvane-crypt/KorvaneCrypt", operation, password,
                                        action, paths, &argv, &error)) {
        // A refusal must carry a reason; nothing more is checked for that input.
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        return 0;
    }
    // The pointers point into argv's strings, which live until the end of the function.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    // The arguments are joined into one line, as the program receives them, and that line is
    // parsed back.
    const std::string sent = app::JoinArguments(static_cast<int>(args.size()), args.data());
    CheckParsers(sent);
    FUZZ_CHECK(app::IsSilent(sent), sent);
    const app::SilentParseResult parsed = app::ParseSilentCommand(sent);
    FUZZ_CHECK(parsed.error == app::SilentError::None, sent);
    const app::SilentCommand& c = parsed.command;
    // The round trip must return exactly the password, operation, action and paths that went in.
    FUZZ_CHECK(c.password == password, sent);
    FUZZ_CHECK(c.operationType == ((flags & 1) ? app::kOperationEncrypt : app::kOperationDecrypt),
               sent);
    FUZZ_CHECK(c.originalFileAction ==
                   ((flags & 2) ? app::kOriginalActionDelete : app::kOriginalActionKeep),
               sent);
    FUZZ_CHECK(c.paths == paths, sent);
    return 0;
}
