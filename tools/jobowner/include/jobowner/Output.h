#pragma once
// What korvane-job prints for a job: a line (or a JSON object) per status, the
// save-as answers, the summary and each failed item's reason.
#include <mutex>
#include <string>
#include <vector>

#include "jobowner/JobOutcome.h"
#include "jobowner/LiveProgress.h"

namespace jobowner {

enum class OutputMode {
    Lines,  // a readable line per status (output is not a terminal)
    Live,   // a live progress line per item, readable lines otherwise
    Quiet,  // the summary and the errors only
    Json,   // one JSON object a line
};

// Json, Quiet, Live on a terminal that understands "erase line", else Lines.
OutputMode ChooseOutputMode(bool json, bool quiet);

// What a job's result says of each item beyond its outcome, by item.
struct ItemNotes {
    std::vector<std::vector<std::string>> log;  // the program's log lines (--verbose)
    std::vector<std::string> became;            // what a succeeded item became
    std::vector<std::string> detail;            // why a failed item failed, in the engine's words
    bool programLog = true;                     // a program's log of the job is there
};

// The job's final JSON line: {"result":..,"exit_code":..,"items":..,
// "succeeded":..,"summary":.., "outputs":[{"path","output"}],
// "failures":[{"path","status","reason"[,"detail"][,"log"]}]}.
std::string ResultJson(const JobOutcome& outcome, const ItemNotes& notes);

class Output {
  public:
    explicit Output(OutputMode mode);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // `outcome` is the job's outcome before this status is taken in.
    void Status(int code, int value, const std::string& text, const JobOutcome& outcome);
    void SaveAsAnswer(const std::string& taken, const std::string& answer, const std::string& note);
    // The summary, then a line per item: what a succeeded item became
    // (`became`, from WhatItemsBecame; not in Quiet mode), or a failed item's
    // reason, followed (--verbose: `itemLog` holds a list per item) by the
    // program's log lines for the item.
    void Result(const JobOutcome& outcome, const std::vector<std::vector<std::string>>& itemLog,
                const std::vector<std::string>& became);

    // Serialises the terminal question with the status lines; the live line
    // is taken away first so the question starts on a clean line.
    std::unique_lock<std::mutex> ForQuestion();

  private:
    void LiveStatus(int code, int value, const std::string& text, const JobOutcome& outcome);
    void ClearLive();
    void PrintLine(const std::string& line);
    void ErrorLine(const std::string& line);
    void JsonResult(const JobOutcome& outcome, const std::vector<std::vector<std::string>>& itemLog,
                    const std::vector<std::string>& became);

    OutputMode mode_;
    std::mutex mutex_;
    LiveProgress live_;
    std::string liveText_;  // what the live line shows now; empty: none
};

}  // namespace jobowner
