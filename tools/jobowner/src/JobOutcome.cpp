/*
 * Builds a job's outcome from its stream of statuses. Observe must be called once per status, in
 * arrival order, because the state depends on that order. ItemStarted opens a new item, and every
 * later item status is booked against the last item opened. Refusals, JobEnded and ItemCount are
 * kept as job-wide facts. Verdict, ExitCode and Summary read this accumulated state, ItemOf ties a
 * status to the current item, and ObserveSaveAsAnswer likewise attaches to the last item, so it
 * must follow that item's start.
 */
#include "jobowner/JobOutcome.h"

#include "jobowner/StatusText.h"

namespace jobowner {

// Codes not listed here, including ones FromWire cannot place, are not failures.
bool IsFailureStatus(int code) {
    switch (FromWire(code)) {
        case StatusCode::ItemFailed:
        case StatusCode::AlreadyEncrypted:
        case StatusCode::NotContainer:
        case StatusCode::PasswordMismatch:
        case StatusCode::Cancelled:
        case StatusCode::SizeLimit:
        case StatusCode::PathMissing:
        case StatusCode::VersionMismatch:
        case StatusCode::ModifiedExternally:
        case StatusCode::RebootRequired:
        case StatusCode::AccessDenied:
        case StatusCode::SizeZero:
        case StatusCode::OldFormat:
            return true;
        default:
            return false;
    }
}

// JobEnded counts as a refusal only with value 0; any other value is an ordinary end.
bool IsRefusalStatus(int code, int value) {
    const StatusCode status = FromWire(code);
    return status == StatusCode::ReservedFolder || status == StatusCode::LowDiskSpace ||
           (status == StatusCode::JobEnded && value == 0);
}

void JobOutcome::Observe(int code, int value, const std::string& text) {
    if (IsRefusalStatus(code, value)) {
        // Only the first refusal is kept for the verdict and summary; later ones can still mark
        // the end as seen.
        if (!refused_) {
            refused_ = true;
            refusalCode_ = code;
            refusalText_ = text;
        }
        if (FromWire(code) == StatusCode::JobEnded)
            endSeen_ = true;
        return;
    }
    const StatusCode status = FromWire(code);
    if (status == StatusCode::JobEnded) {
        endSeen_ = true;
        return;
    }
    if (status == StatusCode::ItemCount) {
        announced_ = TrailingNumber(text);
        return;
    }
    if (status == StatusCode::ItemStarted) {
        Item item;
        item.path = text;
        items_.push_back(std::move(item));
        return;
    }
    // Progress statuses are left out of steps so the list records only real steps, which is what
    // Reached in ItemResults searches.
    if (!items_.empty() && status != StatusCode::EncryptProgress &&
        status != StatusCode::DecryptProgress)
        items_.back().steps.push_back(code);
    const bool failure = IsFailureStatus(code);
    const bool success = status == StatusCode::Encrypted || status == StatusCode::Decrypted;
    if (!failure && !success)
        return;
    // Failure or success with no item yet started cannot be booked against an item.
    if (items_.empty()) {
        // A verdict without an announced item still counts against the job.
        if (failure && strayFailureCode_ == 0) {
            strayFailureCode_ = code;
            strayFailureText_ = text;
        }
        return;
    }
    Item& item = items_.back();
    if (failure) {
        // The first failure's code and text are kept; a later failure does not overwrite them.
        if (item.state != Item::State::Failed) {
            item.failureCode = code;
            item.failureText = text;
        }
        item.state = Item::State::Failed;
    } else if (item.state == Item::State::Pending) {
        item.state = Item::State::Succeeded;
    }
}

void JobOutcome::ObserveSaveAsAnswer(const std::string& answer) {
    if (items_.empty())
        return;
    if (answer.empty())
        items_.back().saveAsDeclined = true;
    else
        items_.back().saveAsAnswer = answer;
}

// Returns nullptr for job-level statuses and before any item starts; otherwise returns the last
// item, valid until items_ next grows.
const JobOutcome::Item* JobOutcome::ItemOf(int code, int value) const {
    const StatusCode status = FromWire(code);
    if (items_.empty() || status == StatusCode::ItemStarted || status == StatusCode::ItemCount ||
        status == StatusCode::JobEnded || IsRefusalStatus(code, value))
        return nullptr;
    return &items_.back();
}

std::size_t JobOutcome::SucceededCount() const {
    std::size_t n = 0;
    for (const auto& item : items_)
        n += item.state == Item::State::Succeeded;
    return n;
}

std::size_t JobOutcome::FailedCount() const {
    // Counts every item not Succeeded, so unfinished Pending items are included as failures.
    return items_.size() - SucceededCount();
}

JobVerdict JobOutcome::Verdict() const {
    if (refused_)
        return JobVerdict::Refused;
    // Order matters: a refusal overrides everything, and then a missing end, no items at all, or a
    // stray failure each make the job fail.
    if (!endSeen_ || items_.empty() || strayFailureCode_ != 0)
        return JobVerdict::Failed;
    if (SucceededCount() != items_.size())
        return JobVerdict::Failed;
    // Fewer items reported than the job announced: some were never done.
    if (announced_ && *announced_ > static_cast<long>(items_.size()))
        return JobVerdict::Failed;
    return JobVerdict::Succeeded;
}

int JobOutcome::ExitCode() const {
    switch (Verdict()) {
        case JobVerdict::Succeeded:
            return kExitSucceeded;
        case JobVerdict::Refused:
            return kExitRefused;
        case JobVerdict::Failed:
            break;
    }
    return kExitFailed;
}

// Example: two items, the second still pending, three announced, end seen: "1 of 2 items succeeded
// (3 announced); failed: b (unfinished)".
std::string JobOutcome::Summary() const {
    if (refused_) {
        std::string line = "job refused: " + StatusLabel(refusalCode_);
        if (!refusalText_.empty())
            line += " " + PrintableText(refusalText_);
        return line;
    }
    std::string line;
    if (!endSeen_)
        line = "the job did not report its end; ";
    line += std::to_string(SucceededCount()) + " of " + std::to_string(items_.size()) +
            (items_.size() == 1 ? " item succeeded" : " items succeeded");
    if (announced_ && *announced_ > static_cast<long>(items_.size()))
        line += " (" + std::to_string(*announced_) + " announced)";
    std::string failed;
    for (const auto& item : items_) {
        if (item.state == Item::State::Succeeded)
            continue;
        if (!failed.empty())
            failed += ", ";
        failed += PrintableText(item.path) + " (" +
                  (item.state == Item::State::Failed ? StatusLabel(item.failureCode)
                                                     : std::string("unfinished")) +
                  ")";
    }
    // A stray failure is listed after the items, by its status label alone.
    if (strayFailureCode_ != 0) {
        if (!failed.empty())
            failed += ", ";
        failed += StatusLabel(strayFailureCode_);
        if (!strayFailureText_.empty())
            failed += " " + PrintableText(strayFailureText_);
    }
    if (!failed.empty())
        line += "; failed: " + failed;
    return line;
}

}  // namespace jobowner
