/*
 * Works out, for each item of a finished job, the file it became. WhatItemsBecame takes the item's
 * Save As answer first. Failing that, it uses the container name computed from the item path when
 * the item reached Encrypted, or the restored file found through the item's log lines when it
 * reached Decrypted. Any candidate that is not an existing regular file leaves that item's slot
 * empty. BecameLine formats "item → result" and shortens the result to its bare name when both sit
 * in the same folder.
 */
#include "jobowner/ItemResults.h"

#include <algorithm>

#include <sys/stat.h>

#include "engine/Crypter.h"
#include "jobowner/ProgramLog.h"
#include "jobowner/StatusText.h"
#include "operations/Naming.h"
#include "platform/PathText.h"

namespace jobowner {

namespace {

constexpr std::string_view kSelectedPath = "Selected file path:-  ";

// Steps hold the wire codes of every non-progress status the item passed through, so this asks
// whether the item ever got that far.
bool Reached(const JobOutcome::Item& item, StatusCode step) {
    return std::find(item.steps.begin(), item.steps.end(), ToInt(step)) != item.steps.end();
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a file does not count. An empty path
    // returns false without a system call.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file a decryption restored: unpacking names the decrypted archive in
// the item's report ("Selected file path"), and the restored file is that
// name without its last extension, beside the container (the archive itself
// may have been in the temporary folder).
std::string RestoredFile(const JobOutcome::Item& item, const std::vector<std::string>& lines) {
    std::string decrypted;
    for (const auto& line : lines) {
        const std::string_view message = LogMessage(line);
        if (message.substr(0, kSelectedPath.size()) != kSelectedPath)
            continue;
        const std::string path(message.substr(kSelectedPath.size()));
        // When several report lines match, the last one naming a path other than the item itself
        // wins.
        if (path != item.path)
            decrypted = path;
    }
    if (decrypted.empty())
        return {};
    return platform::FolderPart(item.path) + "/" +
           platform::NamePart(engine::RestoredPathOf(decrypted));
}

}  // namespace

std::vector<std::string> WhatItemsBecame(const JobOutcome& outcome,
                                         const std::vector<std::vector<std::string>>& itemLog) {
    const auto& items = outcome.Items();
    // One slot per item, same index as Items(). Slots stay empty for unsucceeded items and for
    // results that cannot be found.
    std::vector<std::string> became(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const JobOutcome::Item& item = items[i];
        if (item.state != JobOutcome::Item::State::Succeeded)
            continue;
        std::string result = item.saveAsAnswer;
        if (result.empty() && Reached(item, StatusCode::Encrypted)) {
            if (const auto names = operations::ComputeEncryptNames(item.path))
                result = names->outputContainer;
        } else if (result.empty() && Reached(item, StatusCode::Decrypted) && i < itemLog.size()) {
            // itemLog[i] must hold the log lines of item i; a shorter itemLog simply gives no
            // decrypted result.
            result = RestoredFile(item, itemLog[i]);
        }
        // An empty result fails here too, so a missing name and a vanished file are treated alike.
        if (IsRegularFile(result))
            became[i] = result;
    }
    return became;
}

std::string BecameLine(const std::string& item, const std::string& result) {
    const bool beside = platform::FolderPart(item) == platform::FolderPart(result);
    return PrintableText(item) + " \u2192 " +
           PrintableText(beside ? platform::NamePart(result) : result);
}

}  // namespace jobowner
