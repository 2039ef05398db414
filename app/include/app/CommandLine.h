#pragma once
// The program's command line: the silent form a suite component starts us
// with, and the interactive preset form ("-ENC path" / "-DEC path").
//
// The command line is the arguments after the program's path, joined by single
// blanks (JoinArguments); the program's own path is never part of it, so a "-"
// in that path cannot shift a token.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "operations/JobRequest.h"
#include "support/JobVocabulary.h"

namespace app {

// Name of the single-instance lock shared by every copy the user runs.
using support::kInstanceMutexName;
// Titles by which a second copy finds the running one's windows.
inline constexpr char kMainWindowTitle[] = "KorvaneCryptUtil";
inline constexpr char kHomePageTitle[] = "KorvaneCrypt";

// The job's limits and numbers are the shared vocabulary's.
using support::kMaxJobPaths;
using support::kOperationDecrypt;
using support::kOperationEncrypt;
using support::kOriginalActionDelete;
using support::kOriginalActionKeep;

// Arguments after argv[0], joined by single blanks; empty without arguments.
std::string JoinArguments(int argc, char** argv);

// Tokens 0 to 5 of the command line, each trimmed of white space; a token the
// line does not reach is empty. Token 0 is the text before the first "-"
// (normally empty), tokens 1 to 4 end at the next "-", token 5 is the rest of
// the line. A run of "-" is one separator.
using CommandLineTokens = std::array<std::string, 6>;
CommandLineTokens SplitCommandLine(const std::string& commandLine);

// Overwrites token 3 of the silent command line (the password) with '*' in
// argv's own memory, which is what the process list shows (/proc/PID/cmdline).
// The length stays visible; the bytes do not.
void MaskSilentPassword(int argc, char** argv);

// True when token 1 is "NOGUI" (any letter case).
bool IsSilent(const std::string& commandLine);

struct SilentCommand {
    std::uint32_t operationType = kOperationDecrypt;  // 1 "ENC", 0 "DEC"
    std::string password;
    std::uint32_t originalFileAction =
        support::kOriginalActionNotGiven;  // 4 "DELETEORIGINAL", 3 "KEEPORIGINAL"
    std::vector<std::string> paths;        // 1 to kMaxJobPaths entries, in order
};

// Failures of the silent command line, in the order they are checked.
enum class SilentError {
    None,
    Operation,       // token 2 neither "ENC" nor "DEC"
    Password,        // token 3 empty
    OriginalAction,  // token 4 neither "DELETEORIGINAL" nor "KEEPORIGINAL"
    Paths,           // token 5 yields no path
    TooManyPaths,    // token 5 yields more paths than the job can hold
};

// The log line (level 2) written for a failure; empty for None.
const char* SilentErrorLogLine(SilentError error);

struct SilentParseResult {
    SilentError error = SilentError::None;
    SilentCommand command;  // complete only when error is None
};

// Checks tokens 2 to 5 of a silent command line (the caller has seen IsSilent).
// Keywords are compared without regard to letter case; the paths are token 5
// split at "|", a run of "|" being one separator and empty entries dropped.
// More than kMaxJobPaths paths are refused as a whole rather than cut short, so
// that no file the job owner named is silently left out.
SilentParseResult ParseSilentCommand(const std::string& commandLine);

// A job path as the job uses it: a relative path is taken against the
// working folder the program started in (the job runs with paths that do not
// depend on where it is later asked about them); an absolute path is kept.
std::string AbsoluteJobPath(const std::string& path, const std::string& workingFolder);

// The silent job a parsed command asks for: its operation, original-file
// action and password, its paths made absolute against `workingFolder`.
operations::JobRequest SilentJobRequest(const SilentCommand& command,
                                        const std::string& workingFolder);

// The interactive preset form.
enum class PresetStatus {
    None,     // no "-" on the line: the home page opens
    Preset,   // open the main window with operation and path filled in
    Invalid,  // neither "ENC" nor "DEC": "Invalid parameters"
};

struct InteractivePreset {
    PresetStatus status = PresetStatus::None;
    std::uint32_t presetOperation = 0;  // 1 encrypt, 2 decrypt
    std::string presetPath;
};

inline constexpr std::uint32_t kPresetEncrypt = support::kRequestEncrypt;
inline constexpr std::uint32_t kPresetDecrypt = support::kRequestDecrypt;

// The remainder of the line from its first "-" starts with the keyword: the
// text after that "-" up to the first blank must be "ENC" or "DEC" exactly
// (upper case only). The path is never searched for a keyword, so
// "-DEC /x/ENCRYPTED/a.KRVN" presets decryption. The path is the text after
// the first blank of the remainder (the whole remainder without a blank),
// untrimmed; the caller makes it absolute (AbsoluteJobPath).
InteractivePreset ParseInteractivePreset(const std::string& commandLine);

}  // namespace app
