/*
 * Turns the joined argument line into six tokens split at "-", then reads them as either the
 * silent form (operation, password, original-file action, "|"-separated paths) or the interactive
 * preset form. SplitSpans is the one splitter. SplitCommandLine copies its spans out as strings.
 * MaskSilentPassword runs it again over a line rebuilt from argv, so that span 3 maps back onto
 * argv's own bytes. The silent keywords are compared through EqualsNoCase, while the preset
 * keyword is compared exactly. Paths are made absolute and copied into a JobRequest only after
 * ParseSilentCommand has accepted them.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace app {

namespace {

constexpr char kWhiteSpace[] = " \t\r\n\v\f";

// Walks the keyword and fails as soon as the text runs out or a character differs under toupper.
// It then requires the text to end exactly where the keyword does, so both "ENCX" and "EN" fail
// against "ENC". Each byte is cast to unsigned char first, because toupper is undefined for
// negative char values.
bool EqualsNoCase(const std::string& text, const char* keyword) {
    std::size_t i = 0;
    for (; keyword[i] != '\0'; ++i) {
        if (i >= text.size())
            return false;
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(keyword[i]);
        if (std::toupper(a) != std::toupper(b))
            return false;
    }
    return i == text.size();
}

// The `end > pos` test drops empty pieces, so "a||b|" yields "a" and "b", and "|" or "" yields
// nothing. Pieces are not trimmed, so " a " stays as it is.
std::vector<std::string> SplitPaths(const std::string& list) {
    std::vector<std::string> paths;
    std::size_t pos = 0;
    while (pos < list.size()) {
        const auto bar = list.find('|', pos);
        const auto end = bar == std::string::npos ? list.size() : bar;
        if (end > pos)
            paths.push_back(list.substr(pos, end - pos));
        if (bar == std::string::npos)
            break;
        pos = bar + 1;
    }
    return paths;
}

}  // namespace

std::string AbsoluteJobPath(const std::string& path, const std::string& workingFolder) {
    // An empty path, an absolute one, or an unknown working folder returns the path untouched.
    // Otherwise exactly one slash joins the two: "a.txt" against "/home/u" gives "/home/u/a.txt",
    // and against "/" gives "/a.txt".
    if (path.empty() || path.front() == '/' || workingFolder.empty())
        return path;
    return workingFolder.back() == '/' ? workingFolder + path : workingFolder + "/" + path;
}

operations::JobRequest SilentJobRequest(const SilentCommand& command,
                                        const std::string& workingFolder) {
    operations::JobRequest request;
    request.operation = static_cast<int>(command.operationType);
    request.originalAction = static_cast<int>(command.originalFileAction);
    request.silent = true;
    request.password = command.password;
    // request.paths has a fixed size. Copying stops at whichever list is shorter, so slots past
    // the command's last path keep their default value.
    for (std::size_t i = 0; i < command.paths.size() && i < request.paths.size(); ++i)
        request.paths[i] = AbsoluteJobPath(command.paths[i], workingFolder);
    return request;
}

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    // A null argv entry ends the join early, as though argc had ended there.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            break;
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

namespace {

// [begin, end) of each token in the line, white space excluded; an empty
// range for a token the line does not reach.
using TokenSpans = std::array<std::pair<std::size_t, std::size_t>, 6>;

std::pair<std::size_t, std::size_t> TrimmedSpan(const std::string& line, std::size_t begin,
                                                std::size_t end) {
    // find_first_not_of may land past `end`. The `first >= end` test catches a range that is all
    // white space and returns an empty span at `begin`. Otherwise first < end holds, so searching
    // back from end - 1 finds a non-blank character at or after `first`.
    const auto first = line.find_first_not_of(kWhiteSpace, begin);
    if (first == std::string::npos || first >= end)
        return {begin, begin};
    const auto last = line.find_last_not_of(kWhiteSpace, end - 1);
    return {first, last + 1};
}

// With no "-" at all, span 0 is the whole trimmed line and the loop never runs. Example: " -NOGUI
// -DEC -pw -KEEPORIGINAL -/a|/b" gives token 0 empty, then "NOGUI", "DEC", "pw", "KEEPORIGINAL"
// and "/a|/b".
TokenSpans SplitSpans(const std::string& commandLine) {
    TokenSpans spans{};
    const auto firstDash = commandLine.find('-');
    spans[0] = TrimmedSpan(commandLine, 0, std::min(firstDash, commandLine.size()));
    std::size_t pos = firstDash;
    for (std::size_t index = 1; index < spans.size() && pos != std::string::npos; ++index) {
        // Skipping every leading '-' is what makes "--x" and "-x" the same token. A line that ends
        // in dashes leaves the later spans empty.
        pos = commandLine.find_first_not_of('-', pos);
        if (pos == std::string::npos)
            break;
        // Only tokens 1 to 4 end at the next '-'. Token 5 runs to the end of the line, so dashes
        // inside the path list survive: "-a-b-c-d-/x-y" gives token 5 "/x-y".
        const auto end = index < 5 ? commandLine.find('-', pos) : std::string::npos;
        spans[index] = TrimmedSpan(commandLine, pos, std::min(end, commandLine.size()));
        // An npos `end` (token 5, or the last token before the line ran out) ends the loop through
        // its `pos != npos` condition.
        pos = end;
    }
    return spans;
}

}  // namespace

CommandLineTokens SplitCommandLine(const std::string& commandLine) {
    const TokenSpans spans = SplitSpans(commandLine);
    CommandLineTokens tokens;
    for (std::size_t i = 0; i < spans.size(); ++i)
        tokens[i] = commandLine.substr(spans[i].first, spans[i].second - spans[i].first);
    return tokens;
}

void MaskSilentPassword(int argc, char** argv) {
    // The joined line, and for each of its characters the byte of argv it
    // came from (none for the blanks that join the arguments).
    std::string line;
    // One origin entry per character of `line`, null for the joining blanks. An index into `line`
    // from SplitSpans therefore maps straight to a byte of argv.
    std::vector<char*> origin;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (i > 1) {
            line += ' ';
            origin.push_back(nullptr);
        }
        for (char* p = argv[i]; *p != '\0'; ++p) {
            line += *p;
            origin.push_back(p);
        }
    }
    // The line is built the same way JoinArguments builds it, so span 3 here is the password token
    // ParseSilentCommand reads. An empty span (begin == end) masks nothing.
    const auto [begin, end] = SplitSpans(line)[3];
    for (std::size_t i = begin; i < end; ++i) {
        // Joining blanks inside the span have no argv byte and are skipped. White space trimmed
        // off the ends lies outside the span and stays unmasked.
        if (origin[i] != nullptr)
            *origin[i] = '*';
    }
}

bool IsSilent(const std::string& commandLine) {
    return EqualsNoCase(SplitCommandLine(commandLine)[1], "NOGUI");
}

const char* SilentErrorLogLine(SilentError error) {
    switch (error) {
        case SilentError::None:
            return "";
        case SilentError::Operation:
            return "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck::ENC-DEC "
                   "missing";
        case SilentError::Password:
            return "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck:: Pass "
                   "missing";
        case SilentError::OriginalAction:
            return "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck::FileDelete "
                   "param missing";
        case SilentError::Paths:
            return "### error in CKorvaneCryptDlg::InitInstance::Filepath insufficient";
        case SilentError::TooManyPaths:
            return "### error in CKorvaneCryptDlg::InitInstance::Filepath more than 7 paths";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

// The checks run in the enum's order and return at the first failure, so `command` holds only the
// fields checked up to that point.
SilentParseResult ParseSilentCommand(const std::string& commandLine) {
    const CommandLineTokens tokens = SplitCommandLine(commandLine);
    SilentParseResult result;
    SilentCommand& command = result.command;

    if (EqualsNoCase(tokens[2], "ENC")) {
        command.operationType = kOperationEncrypt;
    } else if (EqualsNoCase(tokens[2], "DEC")) {
        command.operationType = kOperationDecrypt;
    } else {
        result.error = SilentError::Operation;
        return result;
    }

    // Any non-empty trimmed text is accepted as the password; nothing else is checked.
    if (tokens[3].empty()) {
        result.error = SilentError::Password;
        return result;
    }
    command.password = tokens[3];

    if (EqualsNoCase(tokens[4], "DELETEORIGINAL")) {
        command.originalFileAction = kOriginalActionDelete;
    } else if (EqualsNoCase(tokens[4], "KEEPORIGINAL")) {
        command.originalFileAction = kOriginalActionKeep;
    } else {
        result.error = SilentError::OriginalAction;
        return result;
    }

    // Both path errors leave command.paths filled, so a caller must look at `error` before using
    // the paths.
    command.paths = SplitPaths(tokens[5]);
    if (command.paths.empty()) {
        result.error = SilentError::Paths;
    } else if (command.paths.size() > kMaxJobPaths) {
        result.error = SilentError::TooManyPaths;
    }
    return result;
}

InteractivePreset ParseInteractivePreset(const std::string& commandLine) {
    InteractivePreset preset;
    // Everything before the first '-' is ignored.
    const auto dash = commandLine.find('-');
    if (dash == std::string::npos)
        return preset;
    const std::string remainder = commandLine.substr(dash);
    // The keyword is the first token, the text after the hyphen up to the
    // first blank; what follows is a path and is never searched, so a folder
    // named "ENCRYPTED" cannot turn a decryption into an encryption.
    const auto blank = remainder.find(' ');
    // Example: with the remainder "-DEC /x/y.KRVN", the blank is at index 4, so substr(1, 3) gives
    // "DEC" and the path is "/x/y.KRVN". Without a blank, the keyword is everything after the
    // hyphen.
    const std::string keyword =
        remainder.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    // The comparison here is case-sensitive, unlike the silent form, so "-enc x" ends as Invalid.
    if (keyword == "ENC") {
        preset.presetOperation = kPresetEncrypt;
    } else if (keyword == "DEC") {
        preset.presetOperation = kPresetDecrypt;
    } else {
        preset.status = PresetStatus::Invalid;
        return preset;
    }
    preset.status = PresetStatus::Preset;
    preset.presetPath = blank == std::string::npos ? remainder : remainder.substr(blank + 1);
    return preset;
}

}  // namespace app
