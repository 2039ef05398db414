#pragma once
// What a job was asked to do: one value from where it is made (the silent
// command line at start-up, or the window's Start with the password its
// prompt gave) to the job's start, which hands it to the worker. The worker
// and the operations read only this.
#include <array>
#include <string>

#include "operations/JobState.h"

namespace operations {

struct JobRequest {
    int operation = kOperationEncrypt;
    // Silent: as the command gave it; window: the keep-original box as Start
    // found it (kept or deleted).
    int originalAction = kOriginalActionNotGiven;
    bool silent = false;
    std::string password;
    std::array<std::string, kMaxJobPaths> paths;

    bool DeletesOriginal() const { return originalAction == kOriginalActionDelete; }
};

}  // namespace operations
