#pragma once
// The state every part of a job shares. One JobState lives in the main window
// object for the whole process and serves every job. Flags that the window,
// the worker, the ticker and the pipe threads touch are atomic; a path field is
// written by the worker while a job runs and by the window thread otherwise.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/PercentFilter.h"
#include "support/JobVocabulary.h"

namespace operations {

// The shared job vocabulary, under the names the operations use.
using support::kMaxJobPaths;
using support::kOperationDecrypt;
using support::kOperationEncrypt;
using support::kOriginalActionDelete;
using support::kOriginalActionKeep;
using support::kOriginalActionNotGiven;
using support::StatusCode;

// Environment-derived folders of the path rules, captured once per job.
// A variable that is not set leaves its field empty; an empty field matches
// nothing.
struct SystemLocations {
    std::string allUsersProfile;  // ALLUSERSPROFILE
    std::string windowsFolder;    // windir
    std::string programFiles;     // ProgramFiles
    std::string programFilesX86;  // ProgramFiles(x86), else ProgramFiles
    std::string systemDrive;      // SystemDrive
    std::string programFolder;    // folder of the running program file
};

// Manual-reset event: stays set until Reset.
class ManualResetEvent {
  public:
    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    void Wait();
    // True when the event was set within the time.
    bool WaitFor(std::chrono::milliseconds timeout);

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

struct JobState {
    std::atomic<int> operationType{kOperationEncrypt};
    std::atomic<int> itemKind{1};  // File radio's check state at Start (1 = file)
    std::string jobPath;           // the path the job was started on (a file or a folder)
    std::string workingContainer;  // the container a decryption works on, once it has one
    std::vector<std::string> jobItems;
    std::atomic<std::uint32_t> filesProcessed{0};
    std::atomic<std::uint32_t> itemsHandled{0};
    std::atomic<std::int64_t> jobStartTime{0};   // seconds since 1970
    std::atomic<std::int64_t> itemStartTime{0};  // seconds since 1970
    std::string currentFilePath;
    std::string currentFileName;
    std::atomic<std::uint64_t> currentItemSize{0};
    engine::PercentFilter cryptPercent;  // ShowCryptProgress's; the worker's alone
    std::string decryptedTempPath;

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> finalizing{false};
    std::atomic<bool> closeRequested{false};
    std::atomic<bool> operationActive{false};
    std::atomic<bool> jobRunning{false};
    std::atomic<bool> jobRefused{false};
    std::atomic<bool> accessDeniedShown{false};
    std::atomic<bool> statusSuppressed{false};

    ManualResetEvent jobEndEvent{false};

    SystemLocations systemLocations;
    std::vector<std::string> fixedDrives;  // mount points the space checks try, in order
    std::int64_t diskShortfallMB = 0;
};

}  // namespace operations
