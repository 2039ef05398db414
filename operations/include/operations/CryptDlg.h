#pragma once
// The main window object without any window: it owns the job state, the
// crypter and the compressor, and reaches the screen, the job owner and the
// password window only through the hooks of JobHooks.h. The windows and the
// pipe link plug their implementations in later; until then it runs headless.
//
// Member functions live in one source file per concern: PathRules.cpp,
// DiskSpace.cpp, Naming.cpp, Progress.cpp, CryptDlg.cpp (hooks, integrity,
// window reset).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Crypter.h"
#include "operations/Compressor.h"
#include "operations/JobHooks.h"
#include "operations/JobState.h"
#include "operations/ThreadGate.h"
#include "platform/Volumes.h"

namespace operations {

// CheckItemSize results.
constexpr int kItemSizeOk = 0;
constexpr int kItemSizeOverLimit = 1;
constexpr int kItemSizeZero = 2;  // empty, or unreadable for a reason other than access
constexpr int kItemSizeAccessDenied = 5;

constexpr std::uint64_t kItemSizeLimit = 3221225472ULL;  // 3 GiB; this size itself is accepted
constexpr unsigned kTickerPeriodMs = 500;

// Time formats of the operation report: a duration as HH:MM:SS with the
// hours wrapping at a day (25 hours show as 01:00:00).
std::string FormatDuration(std::int64_t seconds);

// Where a finished container goes when its output name was taken.
struct OutputPlacement {
    std::string path;
    bool move = true;       // rename into place; false: copy, then delete the temporary
    bool declined = false;  // no other name was given; the item is skipped
};

class CKorvaneCryptDlg : public ProgressSink, public ExistingOutputResolver {
  public:
    CKorvaneCryptDlg();
    ~CKorvaneCryptDlg() override;
    CKorvaneCryptDlg(const CKorvaneCryptDlg&) = delete;
    CKorvaneCryptDlg& operator=(const CKorvaneCryptDlg&) = delete;

    // ---- Hooks (non-owning; nullptr restores the default) ----
    void SetJobView(IJobView* view);                              // default: headless
    void SetStatusReport(IStatusReport* report);                  // default: nothing leaves, true
    void SetPasswordPrompt(IPasswordPrompt* prompt);              // default: none (never confirmed)
    void SetVolumeProvider(platform::IVolumeProvider* provider);  // default: this machine
    void SetSwapsFilePath(const std::string& path);               // default: /proc/swaps
    IJobView& View() { return *view_; }
    IStatusReport& Report() { return *report_; }
    IPasswordPrompt* PasswordPrompt() { return prompt_; }
    platform::IVolumeProvider& Volumes() { return *volumes_; }

    bool SendMessage2UI(const std::string& text, StatusCode code, int value);
    void SendStatustoUI(int crypterResult, const std::string& path);

    // ---- Path rules (PathRules.cpp) ----
    void GetEnviormentVariablesForAllMachine();
    bool IsPathBelongsToOSReservDirectory(const std::string& path);
    bool IsPathInProtectedFileList(const std::string& path);
    // Begins with "//" or lies on a network file system.
    bool PathIsNetworkPath(const std::string& path);
    // A symbolic link whose target lies directly in the program's folder.
    bool IsShortcutIntoProgramFolder(const std::string& path);
    // Target of a symbolic link (made absolute against the link's folder);
    // empty when the path is no link or cannot be read.
    static std::string ExpandShortcut(const std::string& path);

    // ---- Disk space and temporary location (DiskSpace.cpp) ----
    // Volumes stand in for drive letters: a "drive" is a mount point.
    bool GetSelectedFileSize(const std::string& path, std::uint64_t& size);
    bool IsDriveHaveRequiredSpace(const std::string& drive, const std::string& path,
                                  std::uint64_t multiplier);
    std::string GetDefaultDrive(const std::string& path);
    void GetAllSystemDrive();
    bool IsSizeForTempAvble();
    bool GetSystemTempPath(const std::string& path, std::string& folder);
    int CheckItemSize(const std::string& path);
    void ShowLowDiskSpaceMessage();

    // ---- Output naming and duplicates (Naming.cpp) ----
    std::string SaveAsDoublicateFile(const std::string& path);
    // Decides where the container of `itemPath` goes when `proposedPath` may
    // be taken: asks the job owner (silent) or the user (window).
    OutputPlacement ResolveEncryptOutput(const std::string& itemPath,
                                         const std::string& proposedPath);
    void ResolveExistingOutput(const std::string& tentativePath) override;
    ExistingOutputResolver* OutputResolver() override { return this; }

    // ---- Progress and operation report (Progress.cpp) ----
    void OnTimer(unsigned timerId);
    // Ticker thread body: OnTimer(1600) every 500 ms, held at the gate while
    // suspended, until the gate is terminated. 0 when no window is given.
    static int ProgressTickerThread(CKorvaneCryptDlg* window, ThreadGate& gate);
    void ShowCryptProgress(int percent) override;
    void LogItemStart();
    void LogItemEnd();
    void LogTotalTime();

    // ---- Encrypt operation (EncryptOperation.cpp) ----
    bool EncryptOperation();
    bool EncryptItemFile(const std::string& source, const std::string& containerBase,
                         const std::string& itemName);

    // ---- Decrypt operation (DecryptOperation.cpp) ----
    bool DecryptOperation();
    bool DecryptItemFile(const std::string& container, const std::string& redirectFolder,
                         bool redirect);

    // ---- Job runner (JobRunner.cpp) ----
    // Start button (idle: start a job; running: pause; paused: resume), also
    // called by the window set-up in silent mode and for a preset path, and by
    // an open-path request. In silent mode it waits for the worker and ends
    // the process.
    void OnBnClickedStart();
    // Stop button; also called when the window is closed during a job.
    void OnBnClickedStop();
    int JobWorkerThread();
    int CollectJobItems(const std::array<std::string, 7>& paths);
    void ResetJobCounters();
    void CryptOprFinished();
    void CryptOprFailed();
    void CloseChildThread();
    bool HasWorker() const;
    // Pipe requests act through these: pause (1055: timer 1600 stopped, the
    // worker held, the ticker keeps running), resume (1056: timer 1600 at
    // 2000 ms, worker released) and stop (1054: keepStatuses false suppresses
    // every further status; waits for the job's end, bounded when no job runs).
    void PauseFromRequest();
    void ResumeFromRequest();
    void StopFromRequest(bool keepStatuses);
    // How the process ends (default platform::EndProcess); tests record instead.
    void SetProcessEnder(std::function<void(int)> ender);
    // Blocks until the running job's threads have ended (tests, shutdown).
    void WaitForJobEnd();

    // ---- Integrity and window reset (CryptDlg.cpp) ----
    bool RollbackCheckSum();
    // Resets the job state for a new job and lets the window do its part.
    void ApplyOperationType();
    void ResetControls();

    JobState job;
    CKorvaneCrypter crypter;
    CKorvaneCompressor compressor;

  private:
    bool QueryFileSize(const std::string& path, std::uint64_t& size, int& error);

    HeadlessJobView headlessView_;
    NullStatusReport nullReport_;
    std::unique_ptr<platform::IVolumeProvider> realVolumes_;
    IJobView* view_ = nullptr;
    IStatusReport* report_ = nullptr;
    IPasswordPrompt* prompt_ = nullptr;
    platform::IVolumeProvider* volumes_ = nullptr;
    std::string swapsFilePath_ = "/proc/swaps";

    // Last free-space figure, used again when a query fails.
    std::uint64_t lastFreeBytes_ = 0;
    // errno of the last file that could not be measured (0: none).
    int lastSizeError_ = 0;
};

}  // namespace operations
