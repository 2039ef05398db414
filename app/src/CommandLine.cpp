#include "app/CommandLine.h"

#include <cctype>

namespace app {

namespace {

constexpr char kWhiteSpace[] = " \t\r\n\v\f";

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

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
    if (path.empty() || path.front() == '/' || workingFolder.empty())
        return path;
    return workingFolder.back() == '/' ? workingFolder + path : workingFolder + "/" + path;
}

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            break;
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

CommandLineTokens SplitCommandLine(const std::string& commandLine) {
    CommandLineTokens tokens;
    const auto firstDash = commandLine.find('-');
    tokens[0] = Trim(commandLine.substr(0, firstDash));
    std::size_t pos = firstDash;
    for (std::size_t index = 1; index < tokens.size() && pos != std::string::npos; ++index) {
        pos = commandLine.find_first_not_of('-', pos);
        if (pos == std::string::npos)
            break;
        const auto end = index < 5 ? commandLine.find('-', pos) : std::string::npos;
        tokens[index] = Trim(commandLine.substr(pos, end == std::string::npos ? end : end - pos));
        pos = end;
    }
    return tokens;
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
    return "";
}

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

    if (tokens[3].empty()) {
        result.error = SilentError::Password;
        return result;
    }
    command.password = tokens[3];

    if (EqualsNoCase(tokens[4], "DELETEORIGINAL")) {
        command.originalFileAction = kDeleteOriginal;
    } else if (EqualsNoCase(tokens[4], "KEEPORIGINAL")) {
        command.originalFileAction = kKeepOriginal;
    } else {
        result.error = SilentError::OriginalAction;
        return result;
    }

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
    const auto dash = commandLine.find('-');
    if (dash == std::string::npos)
        return preset;
    const std::string remainder = commandLine.substr(dash);
    if (remainder.find("ENC") != std::string::npos) {
        preset.presetOperation = kPresetEncrypt;
    } else if (remainder.find("DEC") != std::string::npos) {
        preset.presetOperation = kPresetDecrypt;
    } else {
        preset.status = PresetStatus::Invalid;
        return preset;
    }
    preset.status = PresetStatus::Preset;
    const auto blank = remainder.find(' ');
    preset.presetPath = blank == std::string::npos ? remainder : remainder.substr(blank + 1);
    return preset;
}

}  // namespace app
