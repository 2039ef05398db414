/*
 * Turns a failed item's status code, and the steps it reached before failing, into a reason
 * sentence, and turns a status by which the program refused a whole job into one too. An empty
 * reason means the item succeeded, which callers use as their test for success.
 */
#include "jobowner/FailureReason.h"

#include <algorithm>

#include "jobowner/StatusText.h"

namespace jobowner {

namespace {

// A linear search of the status codes recorded in item.steps.
bool Reached(const JobOutcome::Item& item, StatusCode step) {
    return std::find(item.steps.begin(), item.steps.end(), ToInt(step)) != item.steps.end();
}

// Status 6 stands for every failure without a code of its own; the steps
// before it tell which.
std::string GeneralFailure(const JobOutcome::Item& item, bool programLog) {
    // Finalizing without Finalized means the item failed while its integrity checksum was being
    // added.
    if (Reached(item, StatusCode::Finalizing) && !Reached(item, StatusCode::Finalized))
        return "the integrity checksum could not be added to the new container; the container "
               "was placed without it and the original kept";
    // The two longer reasons open a parenthesis that logHint closes: "... a damaged container;
    // --verbose shows the program's log)" with a log, just "...container)" without one.
    const std::string logHint = programLog ? "; --verbose shows the program's log)" : ")";
    // Reaching DecryptBegins narrows the failure to decryption; otherwise the generic reading or
    // writing reason is given.
    if (Reached(item, StatusCode::DecryptBegins))
        return "decryption failed while reading, writing or unpacking (a full disk, a read "
               "error or a damaged container" +
               logHint;
    return "the operation failed while reading or writing (a full disk, a read error or "
           "access" +
           logHint;
}

}  // namespace

std::string FailureReason(const JobOutcome::Item& item, bool programLog) {
    // A pending item never got an outcome and is reported as failed; every other state that is not
    // Failed yields the empty reason.
    if (item.state == JobOutcome::Item::State::Pending)
        return "the job reported no outcome for it";
    if (item.state != JobOutcome::Item::State::Failed)
        return {};
    switch (FromWire(item.failureCode)) {
        case StatusCode::ItemFailed:
            return GeneralFailure(item, programLog);
        case StatusCode::AlreadyEncrypted:
            return "it is already encrypted";
        case StatusCode::NotContainer:
            return "it is not a container of this program";
        case StatusCode::PasswordMismatch:
            return "the password does not match the container";
        case StatusCode::Cancelled:
            // saveAsDeclined tells a cancel that followed a declined save-as request apart from a
            // plain cancel.
            return item.saveAsDeclined
                       ? "cancelled: its output name was taken and no other was given"
                       : "cancelled";
        case StatusCode::SizeLimit:
            return "it is too large: over the size limit";
        case StatusCode::PathMissing:
            return "it does not exist";
        case StatusCode::VersionMismatch:
            // The engine's text is passed through PrintableText, so control characters in it
            // cannot reach the terminal.
            return "the container was written by another format version" +
                   (item.failureText.empty() ? std::string()
                                             : " (" + PrintableText(item.failureText) + ")");
        case StatusCode::ModifiedExternally:
            return "the container was changed by someone else: its integrity checksum does not "
                   "match";
        case StatusCode::RebootRequired:
            return "the container's integrity checksum could not be put back; it is recorded, "
                   "and the computer must be restarted";
        case StatusCode::AccessDenied:
            return "access denied, or it is a protected system file";
        case StatusCode::SizeZero:
            return "it is empty or cannot be read";
        case StatusCode::OldFormat:
            return "it is a container of the older format";
        default:
            // A code without a sentence of its own falls back to its name, or "status N" when it
            // has none.
            return StatusLabel(item.failureCode);
    }
}

// Refusals are worded from the status text when there is one: an empty text gives "a path" for a
// protected folder and no amount for low disk space.
std::string RefusalReason(int code, const std::string& text) {
    switch (FromWire(code)) {
        case StatusCode::ReservedFolder:
            return "refused as protected: " +
                   (text.empty() ? std::string("a path") : PrintableText(text)) +
                   " lies in a protected system folder";
        case StatusCode::LowDiskSpace:
            return "not enough disk space" +
                   (text.empty() ? std::string() : ": " + PrintableText(text) + " missing");
        case StatusCode::JobEnded:
            return "the program refused to start the job (its command line or another running "
                   "copy; see its log)";
        default:
            return StatusLabel(code);
    }
}

}  // namespace jobowner
