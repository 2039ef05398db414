#pragma once
// What a job was asked to do, taken once when Start creates the worker. The
// worker and the operations read only this; start-up may go on filling the
// process-wide context for whatever else reads it.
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
