/*
 * Writes the job's progress and result in one of four modes. JSON prints one object per line,
 * Lines prints readable text, Quiet sends only errors to standard error, and Live rewrites a
 * single terminal line for progress. Every write to standard output goes through PrintLine under
 * mutex_, which first erases any live line. In live mode the constructor hooks Complain so that
 * its messages clear the line too, and the destructor removes the hook. ForQuestion hands the
 * caller that lock with the line cleared, so a prompt can be shown without progress overwriting
 * it.
 */
#include "jobowner/Output.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jobowner/FailureReason.h"
#include "jobowner/ItemResults.h"
#include "jobowner/Json.h"
#include "jobowner/Messages.h"
#include "jobowner/StatusText.h"
#include "platform/Env.h"

namespace jobowner {

namespace {

// Columns of the terminal on standard output (80 when unknown).
int TerminalWidth() {
    winsize size{};
    // Fewer than 20 columns is treated like an unknown width.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
        return size.ws_col;
    return 80;
}

// The item's size in bytes, for the live line; nullopt when it cannot be had.
std::optional<std::uint64_t> ItemSize(const std::string& path) {
    struct stat st {};
    // Unlike the regular-file check used for results, stat follows links; only regular files give
    // a size.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// After any of these statuses the item's progress line is stopped.
bool EndsItem(StatusCode status, int code) {
    return status == StatusCode::JobEnded || IsFailureStatus(code) ||
           status == StatusCode::Encrypted || status == StatusCode::Decrypted;
}

// The line for a status; status 11 says how many items failed. A
// cancellation names the item it ended: its text is the job's selected
// path, the first item of a job of several.
std::string Describe(int code, int value, const std::string& text, const JobOutcome& outcome) {
    // The job end is described with item and failure counts taken from the outcome.
    if (FromWire(code) == StatusCode::JobEnded)
        return DescribeJobEnd(value, outcome.Items().size(), outcome.FailedCount());
    const JobOutcome::Item* item = outcome.ItemOf(code, value);
    if (FromWire(code) == StatusCode::Cancelled && item)
        return DescribeStatus(code, value, item->path);
    return DescribeStatus(code, value, text);
}

const char* VerdictWord(JobVerdict verdict) {
    switch (verdict) {
        case JobVerdict::Succeeded:
            return "succeeded";
        case JobVerdict::Refused:
            return "refused";
        case JobVerdict::Failed:
            break;
    }
    return "failed";
}

}  // namespace

// Items with no failure reason appear under outputs only when they became a file; the rest appear
// under failures with status, reason, and detail and log when present. became, detail and log are
// indexed like Items(), and shorter vectors just leave keys out.
std::string ResultJson(const JobOutcome& outcome, const ItemNotes& notes) {
    std::string failures;
    std::string outputs;
    const auto& items = outcome.Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string reason = FailureReason(items[i], notes.programLog);
        if (reason.empty()) {
            if (i < notes.became.size() && !notes.became[i].empty())
                outputs += (outputs.empty() ? "" : ",") + std::string("{\"path\":") +
                           JsonString(items[i].path) +
                           ",\"output\":" + JsonString(notes.became[i]) + "}";
            continue;
        }
        std::string entry = "{\"path\":" + JsonString(items[i].path) +
                            ",\"status\":" + std::to_string(items[i].failureCode) +
                            ",\"reason\":" + JsonString(reason);
        if (i < notes.detail.size() && !notes.detail[i].empty())
            entry += ",\"detail\":" + JsonString(notes.detail[i]);
        if (i < notes.log.size() && !notes.log[i].empty()) {
            std::string lines;
            for (const auto& line : notes.log[i])
                lines += (lines.empty() ? "" : ",") + JsonString(line);
            entry += ",\"log\":[" + lines + "]";
        }
        failures += (failures.empty() ? "" : ",") + entry + "}";
    }
    std::string line = std::string("{\"result\":\"") + VerdictWord(outcome.Verdict()) +
                       "\",\"exit_code\":" + std::to_string(outcome.ExitCode()) +
                       ",\"items\":" + std::to_string(items.size()) +
                       ",\"succeeded\":" + std::to_string(outcome.SucceededCount()) +
                       ",\"summary\":" + JsonString(outcome.Summary());
    if (outcome.Refused())
        line += ",\"reason\":" +
                JsonString(RefusalReason(outcome.RefusalCode(), outcome.RefusalText()));
    if (!outputs.empty())
        line += ",\"outputs\":[" + outputs + "]";
    if (!failures.empty())
        line += ",\"failures\":[" + failures + "]";
    return line + "}";
}

OutputMode ChooseOutputMode(bool json, bool quiet) {
    if (json)
        return OutputMode::Json;
    if (quiet)
        return OutputMode::Quiet;
    const std::string term = platform::GetEnv("TERM");
    // Live output needs a terminal on standard output with TERM set and not "dumb"; pipes and
    // files get plain lines.
    if (isatty(STDOUT_FILENO) && !term.empty() && term != "dumb")
        return OutputMode::Live;
    return OutputMode::Lines;
}

Output::Output(OutputMode mode) : mode_(mode) {
    if (mode_ == OutputMode::Live) {
        // The hook captures this, so the destructor must clear it before the object goes away.
        SetBeforeMessage([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ClearLive();
        });
    }
}

Output::~Output() {
    if (mode_ == OutputMode::Live)
        SetBeforeMessage(nullptr);
}

void Output::Status(int code, int value, const std::string& text, const JobOutcome& outcome) {
    std::lock_guard<std::mutex> guard(mutex_);
    switch (mode_) {
        case OutputMode::Json: {
            const JobOutcome::Item* item = outcome.ItemOf(code, value);
            PrintLine(
                StatusJson(code, value, text,
                           item ? std::optional<std::string_view>(item->path) : std::nullopt));
            return;
        }
        case OutputMode::Lines:
            PrintLine(Describe(code, value, text, outcome));
            return;
        case OutputMode::Quiet:
            if (IsFailureStatus(code) || IsRefusalStatus(code, value))
                ErrorLine(Describe(code, value, text, outcome));
            return;
        case OutputMode::Live:
            LiveStatus(code, value, text, outcome);
            return;
    }
}

void Output::SaveAsAnswer(const std::string& taken, const std::string& answer,
                          const std::string& note) {
    if (mode_ == OutputMode::Json) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            PrintLine("{\"save_as\":" + JsonString(taken) + ",\"answer\":" + JsonString(answer) +
                      "}");
        }
        if (!note.empty())
            Complain("save-as declined: " + note);
        return;
    }
    std::string line =
        answer.empty() ? "     save-as declined" : "     save-as answer: " + PrintableText(answer);
    if (!note.empty())
        line += " (" + note + ")";
    std::lock_guard<std::mutex> guard(mutex_);
    // Quiet mode shows only declined answers, on standard error.
    if (mode_ == OutputMode::Quiet) {
        if (answer.empty())
            ErrorLine(line);
        return;
    }
    PrintLine(line);
}

void Output::Result(const JobOutcome& outcome, const std::vector<std::vector<std::string>>& itemLog,
                    const std::vector<std::string>& became) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (mode_ == OutputMode::Json) {
        JsonResult(outcome, itemLog, became);
        return;
    }
    PrintLine(outcome.Summary());
    if (outcome.Refused())
        PrintLine("  why: " + RefusalReason(outcome.RefusalCode(), outcome.RefusalText()));
    const auto& items = outcome.Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string reason = FailureReason(items[i]);
        if (reason.empty()) {
            // Quiet keeps to the summary line and the errors.
            if (i < became.size() && !became[i].empty() && mode_ != OutputMode::Quiet)
                PrintLine("  " + BecameLine(items[i].path, became[i]));
            continue;
        }
        PrintLine("  " + PrintableText(items[i].path) + ": " + reason);
        // An itemLog shorter than the items means no log lines are printed.
        if (i >= itemLog.size())
            continue;  // not --verbose
        for (const auto& line : itemLog[i])
            PrintLine("    log: " + PrintableText(line));
        if (itemLog[i].empty())
            PrintLine("    log: (no lines of this run name the item)");
    }
}

void Output::JsonResult(const JobOutcome& outcome,
                        const std::vector<std::vector<std::string>>& itemLog,
                        const std::vector<std::string>& became) {
    PrintLine(ResultJson(outcome, ItemNotes{itemLog, became, {}, true}));
}

// While the returned lock is held, every other Status or PrintLine call waits, so progress cannot
// overwrite the prompt.
std::unique_lock<std::mutex> Output::ForQuestion() {
    std::unique_lock<std::mutex> guard(mutex_);
    ClearLive();
    return guard;
}

// Progress replaces the live line; every other status is a readable line
// above it. The item's line starts again with its next percentage.
void Output::LiveStatus(int code, int value, const std::string& text, const JobOutcome& outcome) {
    const StatusCode status = FromWire(code);
    if (status == StatusCode::EncryptProgress || status == StatusCode::DecryptProgress) {
        // "\r\x1b[K" returns to column 0 and erases the rest of the line before redrawing.
        liveText_ = live_.Update(value, LiveProgress::Clock::now(), TerminalWidth());
        const std::string out = "\r\x1b[K" + liveText_;
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        return;
    }
    PrintLine(Describe(code, value, text, outcome));
    // The item's own line is printed first; its live line appears with the next progress status.
    if (status == StatusCode::ItemStarted)
        live_.StartItem(text, ItemSize(text), LiveProgress::Clock::now());
    else if (EndsItem(status, code))
        live_.EndItem();
}

// Callers hold mutex_. Nothing is written when no live line is showing, so plain and JSON output
// never receive escape codes.
void Output::ClearLive() {
    if (liveText_.empty())
        return;
    std::fputs("\r\x1b[K", stdout);
    std::fflush(stdout);
    liveText_.clear();
}

void Output::PrintLine(const std::string& line) {
    ClearLive();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Output::ErrorLine(const std::string& line) {
    std::cerr << line << std::endl;
}

}  // namespace jobowner
