// The faults tests set on the file layer's steps, and the record of the steps
// made. The same on every system; each system's file layer asks here before
// a step and fails it with its own code of the error.
#include "FileFaults.h"

#include "platform/PathText.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct SetFault {
    FileFault fault;
    std::size_t seen = 0;  // matching steps so far
};

struct FaultTable {
    std::mutex mutex;
    std::vector<SetFault> faults;      // guarded
    bool recording = false;            // guarded
    std::vector<FileStepCall> record;  // guarded
    // Faults set or recording on: the one thing an unwatched step reads.
    std::atomic<bool> watched{false};

    void UpdateWatched() { watched.store(recording || !faults.empty()); }
};

FaultTable& Table() {
    static FaultTable table;
    return table;
}

bool NameMatches(const std::string& name, const std::string& path) {
    if (path.empty())
        return false;
    if (name == path)
        return true;
    const std::size_t slash = LastSeparator(path);
    return slash != std::string::npos && path.compare(slash + 1, std::string::npos, name) == 0;
}

}  // namespace

void InjectFileFault(const FileFault& fault) {
    FaultTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.faults.push_back(SetFault{fault});
    table.UpdateWatched();
}

void ClearFileFaults() {
    FaultTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.faults.clear();
    table.UpdateWatched();
}

void RecordFileSteps(bool on) {
    FaultTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.recording = on;
    if (on)
        table.record.clear();
    table.UpdateWatched();
}

std::vector<FileStepCall> RecordedFileSteps() {
    FaultTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.record;
}

bool internal::FileStepsWatched() {
    return Table().watched.load(std::memory_order_relaxed);
}

std::optional<FileError> internal::InjectedFault(FileStep step, const std::string& path,
                                                 const std::string& target) {
    FaultTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::optional<FileError> error;
    for (SetFault& set : table.faults) {
        const FileFault& fault = set.fault;
        if (fault.step != step)
            continue;
        if (!fault.name.empty() && !NameMatches(fault.name, path) &&
            !NameMatches(fault.name, target))
            continue;
        if (set.seen++ < fault.after)
            continue;
        error = fault.error;
        break;
    }
    if (table.recording)
        table.record.push_back(FileStepCall{step, path, target, error.has_value()});
    return error;
}

int internal::InjectedError(FileStep step, const std::string& path, const std::string& target) {
    if (!FileStepsWatched())
        return 0;
    const std::optional<FileError> error = InjectedFault(step, path, target);
    return error ? SystemErrorOf(*error) : 0;
}

}  // namespace platform
