#pragma once
// What each item of a job became: the container a file was encrypted into,
// the file a container was restored to. The status lines name the job's
// temporaries and containers; the summary names these.
#include <string>
#include <vector>

#include "jobowner/JobOutcome.h"

namespace jobowner {

// For each item of `outcome`, in order: the file it became, when it
// succeeded, the file can be told and a regular file is there now; empty
// otherwise. A save-as answer names it; else an encrypted file became the
// container encryption names after it, and a container the file its
// decryption unpacked, which only the program's log of the job tells
// (`itemLog`, the log's lines by item as SplitLogByItem gives them).
std::vector<std::string> WhatItemsBecame(const JobOutcome& outcome,
                                         const std::vector<std::vector<std::string>>& itemLog);

// "/d/diary.txt → diary_txt.KRVN": the result by its name alone when it lies
// beside the item, by its whole path otherwise; control characters escaped.
std::string BecameLine(const std::string& item, const std::string& result);

}  // namespace jobowner
