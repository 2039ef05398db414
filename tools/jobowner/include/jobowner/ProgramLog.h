#pragma once
// The program's log (Log/KRVANECRYPTUTILITY.LOG in its folder, or the user's
// own log when they cannot write that one), read for the lines one job
// wrote: --verbose shows them under each failed item.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "jobowner/JobOutcome.h"

namespace jobowner {

// The message of a log line: what follows "[date time] [KRVANECRYPTUTI] "
// (the whole line when it has no such prefix).
std::string_view LogMessage(std::string_view line);

// The lines of `text` (CR LF or LF ended) split by item: item i's lines run
// from the first line, after item i-1's first, that names its path (the
// operation report's "Selected file path" usually), up to the next item's
// first line. Lines before the first item belong to none; the report's
// separator lines are left out. An item never named gets no lines.
std::vector<std::vector<std::string>> SplitLogByItem(const std::string& text,
                                                     const std::vector<std::string>& itemPaths);

class ProgramLog {
  public:
    // The log the program whose folder is `programFolder` writes for this
    // user ($KORVANE_PROGRAM_DIR wins, as it does for the program itself).
    explicit ProgramLog(const std::string& programFolder);

    // Remembers where the log ends now: only what is written later is read.
    void MarkStart();
    // What was written since MarkStart (from the beginning when the log was
    // replaced or cut meanwhile); at most the last 4 MiB. Empty when there is
    // no log or it is not a regular file.
    std::string ReadSinceStart() const;
    // What was written since MarkStart, split by the job's items.
    std::vector<std::vector<std::string>> LinesByItem(const JobOutcome& outcome) const;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::uint64_t start_ = 0;
};

}  // namespace jobowner
