/*
 * Decides the answer to a save-as request from the program, sent when an output file already
 * exists. The mode is ask, decline or target. A folder target keeps the taken file's name, while a
 * single-file target can be handed out only once. Every candidate is refused when it exists,
 * equals the taken path, or cannot fit the answer record.
 */
#include "jobowner/SaveAsPolicy.h"

#include "ipc/PipeMessage.h"
#include "platform/PathText.h"
#include "platform/Text.h"

namespace jobowner {

// The length is counted in UTF-16 units, not bytes, because that is the limit of the record's text
// field. A zero byte is refused as well.
bool FitsRecord(const std::string& text) {
    return platform::Utf16Length(text) <= ipc::kMaxTextUnits &&
           text.find('\0') == std::string::npos;
}

SaveAsPolicy::Decision SaveAsPolicy::Decide(const std::string& takenPath, const ExistsFn& exists) {
    Decision decision;
    switch (mode_) {
        case Mode::Ask:
            decision.ask = true;
            return decision;
        case Mode::Decline:
            // An empty answer with no note declines the item.
            return decision;
        case Mode::Target:
            break;
    }
    std::string candidate;
    if (isFolder_) {
        // In folder mode the target joins the taken file's name. For example, "/out" and
        // "/data/a.txt" give "/out/a.txt".
        const std::string name = platform::NamePart(takenPath);
        if (name.empty()) {
            decision.note = "the taken path has no file name";
            return decision;
        }
        candidate = target_;
        if (candidate.empty() || candidate.back() != '/')
            candidate += '/';
        candidate += name;
    } else {
        // The single-file target is offered only once. used_ is set only after a candidate passes
        // every check, so a refused attempt does not use it up.
        if (used_) {
            decision.note = "--save-as names one file and it was used for an earlier request";
            return decision;
        }
        candidate = target_;
    }
    // A candidate equal to the taken path would overwrite the very file that triggered the
    // request.
    if (candidate == takenPath || exists(candidate)) {
        decision.note = candidate + " exists as well";
        return decision;
    }
    if (!FitsRecord(candidate)) {
        decision.note = "the path is too long for the answer record";
        return decision;
    }
    used_ = true;
    decision.answer = candidate;
    return decision;
}

}  // namespace jobowner
