/*
 * Checks a password and a list of paths against what the program's silent-mode command line can
 * carry, then builds that command line. The result looks like: program -NOGUI -ENC or -DEC, then
 * -password, then -DELETEORIGINAL or -KEEPORIGINAL, then "-" followed by the paths joined with
 * "|". Each check returns an empty string on success, or the first problem found. Wipe zeroes
 * secret text in a way the compiler cannot remove.
 */
#include "jobowner/SilentCommand.h"

#include <cstring>

#include <string.h>

#include "platform/Text.h"

namespace jobowner {

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
}  // namespace

// The checks run in a fixed order, so only the first failing rule is reported.
std::string CheckPassword(std::string_view password) {
    if (password.empty())
        return "the password is empty";
    if (password.find('-') != std::string_view::npos)
        return "the password contains \"-\", which the program's command line cannot carry";
    if (password.find('\0') != std::string_view::npos)
        return "the password contains a zero character";
    if (IsBlank(password.front()) || IsBlank(password.back()))
        return "the password begins or ends with white space, which the program's command line "
               "drops";
    // The length is measured in UTF-16 units against kMaxPasswordUnits, not in bytes.
    if (platform::Utf16Length(password) > kMaxPasswordUnits)
        return "the password is longer than 32 characters";
    return {};
}

std::string CheckPaths(const std::vector<std::string>& paths) {
    if (paths.empty())
        return "no path given";
    // The count is checked before any path is examined.
    if (paths.size() > kMaxJobPaths)
        return "at most 7 paths can be given to one job (" + std::to_string(paths.size()) +
               " given)";
    for (const auto& path : paths) {
        if (path.empty() || path.front() != '/')
            return "not an absolute path: \"" + path + "\"";
        // "|" separates the paths inside the one joined argument, so a path containing it would be
        // split in two.
        if (path.find('|') != std::string::npos)
            return "the path contains \"|\", which separates paths on the program's command "
                   "line: " +
                   path;
        if (path.find('\0') != std::string::npos)
            return "the path contains a zero character";
        if (IsBlank(path.back()))
            return "the path ends with white space, which the program's command line drops: \"" +
                   path + "\"";
    }
    return {};
}

bool BuildSilentArguments(const std::string& program, Operation operation,
                          std::string_view password, OriginalAction action,
                          const std::vector<std::string>& paths, std::vector<std::string>* argv,
                          std::string* error) {
    // The password is checked before the paths, so its problem is reported first. Nothing is
    // written to argv when either check fails.
    std::string problem = CheckPassword(password);
    if (problem.empty())
        problem = CheckPaths(paths);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return false;
    }
    // For example, {"/a", "/b"} becomes "/a|/b", which is passed on as "-/a|/b".
    std::string joined;
    for (const auto& path : paths) {
        if (!joined.empty())
            joined += '|';
        joined += path;
    }
    std::string secret;
    // The space is reserved up front so that appending the password never reallocates and leaves
    // an old copy behind.
    secret.reserve(password.size() + 1);
    secret += '-';
    secret += password;
    argv->clear();
    argv->push_back(program);
    argv->push_back("-NOGUI");
    argv->push_back(operation == Operation::Encrypt ? "-ENC" : "-DEC");
    // The string is moved into argv, so the only built copy of the password is the one argv now
    // holds.
    argv->push_back(std::move(secret));
    argv->push_back(action == OriginalAction::Delete ? "-DELETEORIGINAL" : "-KEEPORIGINAL");
    argv->push_back("-" + joined);
    return true;
}

// The bytes are zeroed before clearing, because clear() alone leaves them in the buffer.
void Wipe(std::string& secret) {
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace jobowner
