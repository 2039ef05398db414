#pragma once
// The main window object without any window: it owns the job state, the
// crypter and the compressor, and reaches the screen, the job owner and the
// password window only through the hooks of JobHooks.h. The windows and the
// pipe link plug their implementations in later; until then it runs headless.
//
// Member functions live in one source file per concern: PathRules.cpp,
// DiskSpace.cpp, Naming.cpp, Progress.cpp, CryptDlg.cpp (hooks, integrity,
// window reset), EncryptOperation.cpp, DecryptOperation.cpp, JobRunner.cpp.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Crypter.h"
#include "operations/Compressor.h"
#include "operations/CreatedFiles.h"
#include "operations/ItemContext.h"
#include "operations/JobHooks.h"
#include "operations/JobReporter.h"
#include "operations/JobRequest.h"
#include "operations/JobState.h"
#include "operations/ThreadGate.h"
#include "platform/BackgroundCloser.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Volumes.h"

namespace operations {

constexpr std::uint64_t kItemSizeLimit = 3221225472ULL;  // 3 GiB; this size itself is accepted
constexpr unsigned kTickerPeriodMs = 500;
// Timer 1600's period once a held job is let go again.
constexpr unsigned kResumedTimerPeriodMs = 2000;
// Between status 11 and the end of a silent job: the owner reads the last
// statuses before the pipe closes.
constexpr std::chrono::milliseconds kJobEndPause{900};
// A stop request lets the released worker reach its next stop test before
// the timer goes.
constexpr std::chrono::milliseconds kStopSettlePause{500};

// Time formats of the operation report: a duration as HH:MM:SS with the
// hours wrapping at a day (25 hours show as 01:00:00).
std::string FormatDuration(std::int64_t seconds);

// The job's runner and the window's facade. It gives each item of a job an
// ItemContext: the job's reporter, itself as the item's places and progress,
// and the job's parts the item may use.
class CKorvaneCryptDlg : public ProgressSink,
                         public ExistingOutputResolver,
                         private StatusPort,
                         private JobPlaces,
                         private ItemProgress {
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
    // default: the system's own list of active swap files (POSIX systems)
    void SetSwapsFilePath(const std::string& path);
    // The operation the progress and stop texts speak of. A job's start sets
    // it from its request; a single step run on its own is given it here.
    void SetJobOperation(int operation) { jobOperation_ = operation; }
    IJobView& View() { return *view_; }
    IStatusReport& Report() { return *report_; }
    IPasswordPrompt* PasswordPrompt() { return prompt_; }
    platform::IVolumeProvider& Volumes() { return *volumes_; }

    bool SendMessage2UI(const std::string& text, StatusCode code, int value) override;
    void SendStatustoUI(int crypterResult, const std::string& path) override;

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
                                  std::uint64_t multiplier) override;
    std::string GetDefaultDrive(const std::string& path) override;
    void GetAllSystemDrive() override;
    bool IsSizeForTempAvble();
    bool GetSystemTempPath(const std::string& path, std::string& folder);
    int CheckItemSize(const std::string& path) override;
    // The size limit of CheckItemSize, which also bounds the sealed container
    // an encryption may make (default kItemSizeLimit; tests use a small one).
    void SetItemSizeLimit(std::uint64_t bytes) { itemSizeLimit_ = bytes; }
    std::uint64_t ItemSizeLimit() const { return itemSizeLimit_; }
    void ShowLowDiskSpaceMessage();

    // ---- Output naming and duplicates (Naming.cpp) ----
    std::string SaveAsDoublicateFile(const std::string& path);
    // Decides where the container of `itemPath` goes when `proposedPath` may
    // be taken: asks the job owner (silent) or the user (window). An answer
    // that reaches the item, another file of the job or one of `temporaries`
    // counts as declined.
    // With `outputFolder` (the held folder of `proposedPath`), whether the
    // proposed name is taken is asked of that folder.
    OutputPlacement ResolveEncryptOutput(const std::string& itemPath,
                                         const std::string& proposedPath,
                                         const std::vector<std::string>& temporaries = {},
                                         const platform::Folder* outputFolder = nullptr) override;
    // The path the crypter restores to when the restored name of
    // `tentativePath` is taken (empty: declined).
    std::string ResolveExistingOutput(const std::string& tentativePath) override;
    ExistingOutputResolver* OutputResolver() override { return this; }

    // ---- Progress and operation report (Progress.cpp) ----
    void OnTimer(unsigned timerId);
    // Ticker thread body: OnTimer(1600) every 500 ms, held at the gate while
    // suspended, until the gate is terminated. 0 when no window is given.
    static int ProgressTickerThread(CKorvaneCryptDlg* window, ThreadGate& gate);
    void ShowCryptProgress(int percent) override;
    void LogItemStart() override;
    void LogItemEnd() override;
    void LogTotalTime();

    // ---- Encrypt operation (EncryptOperation.cpp) ----
    // Every item of jobItems into a container. False when the job was refused
    // before its first item, when it was stopped, when (window) an item's size
    // could not be read for lack of access; otherwise the verdict of the last
    // item that got as far as encryption (false when none did). An item fails
    // when its archive cannot be made, its container cannot be written,
    // sealed with its trailer or put into place; the original is deleted only
    // once its sealed container lies durably at its output path.
    bool EncryptOperation();
    // Encrypts `source` into containerBase + ".KRVN" with itemName + ".tmp" as
    // the stored name and the job's password. On failure the partial
    // container is removed.
    bool EncryptItemFile(const std::string& source, const std::string& containerBase,
                         const std::string& itemName);

    // ---- Decrypt operation (DecryptOperation.cpp) ----
    // Every container of jobItems back into its file. The container keeps its
    // trailer throughout and is deleted only after the restored file lies
    // durably under its name. False when the job was refused, stopped, (window)
    // a container's size could not be read for lack of access, or a restored
    // name could not be formed; otherwise the verdict of the last container
    // that reached decryption (a failed unpacking is a failure).
    bool DecryptOperation();
    // Decrypts `container`; with `redirect` the decrypted file goes into
    // `redirectFolder`. decryptedTempPath names the decrypted file on success
    // and is empty otherwise (the crypter removes its own partial output).
    bool DecryptItemFile(const std::string& container, const std::string& redirectFolder,
                         bool redirect);

    // ---- Job runner (JobRunner.cpp) ----
    // Start button (idle: start a job; running: pause; paused: resume), also
    // called for a preset path and by an open-path request. The window's job
    // is the path box's path for the window's operation, with the password
    // the prompt gives. A Start with the idle caption while the previous
    // job's worker is still winding down (after Stop) does nothing.
    void OnBnClickedStart();
    // Starts the job `request` asks for, as Start does once it holds the
    // request: the silent start-up's way in (tests start jobs of either mode
    // this way too). A silent job's start waits for the worker and then calls
    // the process ender.
    void StartJob(JobRequest request);
    // Stop button; also called when the window is closed during a job. Asks
    // through the job view; refused while the item is finalizing. A confirmed
    // stop releases every hold on the worker, so it reaches its next stop test.
    void OnBnClickedStop();
    // Worker thread body: the job of the request Start took; 1.
    int JobWorkerThread();
    int CollectJobItems(const std::array<std::string, support::kMaxJobPaths>& paths);
    void ResetJobCounters();
    void CryptOprFinished();
    void CryptOprFailed();
    // Clean-up after a failed or stopped job. From any thread but the worker
    // it first ends the worker (stop flags set, holds released, joined), so no
    // file is deleted under a running step; the ticker is ended and joined.
    // Called on the worker itself it leaves the worker's own thread alone.
    void CloseChildThread();
    // A worker exists from Start until it forgets itself at the end of a
    // window-mode job (or ends, in silent mode).
    bool HasWorker() const;
    // Pipe requests act through these: pause (1055: timer 1600 stopped, the
    // worker held, the ticker keeps running), resume (1056: timer 1600 at
    // 2000 ms, worker released) and stop (1054: keepStatuses false suppresses
    // every further status; sets the stop flags, releases a held worker, waits
    // 500 ms, stops timer 1600, waits for jobEndEvent, then CloseChildThread and
    // empties jobItems). When no worker is alive the wait for jobEndEvent is
    // skipped: the request returns after the 500 ms and the clean-up.
    void PauseFromRequest();
    void ResumeFromRequest();
    void StopFromRequest(bool keepStatuses);
    // How the process ends (default platform::EndProcess); tests record instead.
    // Every caller copes with an ender that returns. A silent job's end is
    // Start's, once the worker has ended.
    void SetProcessEnder(std::function<void(int)> ender);
    // Blocks until the running job's threads have ended (tests, shutdown).
    // Not on the window's thread while the job view marshals its calls there.
    void WaitForJobEnd();
    // Pause between status 11 and the end of a silent job (900 ms).
    void SetJobEndPause(std::chrono::milliseconds pause);

    // ---- Integrity and window reset (CryptDlg.cpp) ----
    bool RollbackCheckSum();
    // Resets the job state for a new job and lets the window do its part.
    void ApplyOperationType();
    void ResetControls();

    JobState job;
    CKorvaneCrypter crypter;
    CKorvaneCompressor compressor;

  private:
    // The crypter's progress sink during a job: passes the worker's gate at
    // every chunk (so Pause holds the crypter within one chunk) and turns a
    // stop into the crypter's cancel. Remembers that a taken restored name
    // was asked about.
    class GatedProgress : public ProgressSink, public ExistingOutputResolver {
      public:
        explicit GatedProgress(CKorvaneCryptDlg& owner) : owner_(owner) {}
        void ShowCryptProgress(int percent) override;
        void PassChunkGate() override;
        ExistingOutputResolver* OutputResolver() override { return this; }
        std::string ResolveExistingOutput(const std::string& tentativePath) override;

      private:
        CKorvaneCryptDlg& owner_;
    };

    // What each item of the running job works through.
    ItemContext MakeItemContext();
    // The job's reporter: the silent one or the window's, as the job's mode
    // (before a job: start-up's).
    ItemReporter& Reporter();

    // A size and why it could not be taken (none when it was).
    struct SizeQuery {
        bool ok = false;
        std::uint64_t size = 0;
        platform::SystemError error;
    };
    // Measures `path`; a failure is logged with its reason (a reason the
    // measurements before told already is not told again) and kept in
    // sizeFailure_ until the next measurement.
    SizeQuery MeasureSelected(const std::string& path);
    void TellSizeFailure(platform::Failure why);
    // GetSystemTempPath's choice; with `held`, the chosen folder held open
    // as it was checked (closed when it cannot be opened).
    bool ChooseTemporaryFolder(const std::string& path, std::string& folder,
                               platform::Folder* held) override;
    bool QueryFileSize(const std::string& path, std::uint64_t& size, platform::SystemError& error);
    // The volume whose room decides whether `drive` can hold an item's
    // temporaries: the temporary folder's own volume for the system volume,
    // the drive itself otherwise.
    std::string TemporaryRoomOf(const std::string& drive);
    // The job's mode once Start has taken its request; before that, start-up's.
    bool Silent() const;
    // Whether the job last started (or running) encrypts: its request's
    // operation, never the window's current choice.
    bool Encrypting() const;
    std::string IdleCaption() const;

    // Job runner internals (JobRunner.cpp).
    // Start's steps: pause or resume a running job (window); the window's
    // checks and password (false: no job); the threads of a new job.
    void PauseOrResume(const std::string& caption);
    std::optional<JobRequest> ReadyWindowJob();
    // The job's start once its request is known: the log, the window's
    // controls, the threads; a silent job's end.
    void LaunchJob(JobRequest request);
    void StartJobThreads(JobRequest request);
    // Timer 1600 stopped and both threads held / timer restarted, threads let go.
    void HoldJob();
    void ReleaseJob();
    // The worker's steps: its set-up (the item count), the job's body in each
    // mode, and the window's way back to idle.
    int SetUpWorker();
    void EndEmptyJob();
    void RunSilentJob();
    // A window job of `itemCount` items.
    void RunWindowJob(int itemCount);
    void ReleaseJobControls(bool enableStart);
    void BackToIdle(const std::string& caption, bool resetForNewJob);
    // The operation's verdict after an item: false once an item failed, true
    // once one succeeded, as it was otherwise. Also counts the items that
    // succeeded, which the window's verdict on the whole job needs.
    void TakeVerdict(ItemOutcome outcome, bool& verdict);
    // The refusals a size check (CheckItemSize) brings on alike in both
    // directions: too large, empty, access denied in a silent job. False when
    // the item goes on or, for access denied in a window, the caller shows it.
    bool RefuseForSize(const std::string& item, int sizeCheck) override;
    // The selected path lies in a reserved folder: the job is refused.
    bool RefuseReservedSelection();
    std::optional<std::string> AskSaveAs(const std::string& proposedPath);
    // The worker's hold point between steps; false once its gate is terminated.
    bool PassWorkerGate();
    // The job's first check: room for the selected path on its own volume and
    // room for every item on some volume; otherwise the low-disk message.
    bool JobHasRoom();
    // The operations' "suspend the ticker": no tick runs after this returns.
    void SuspendTickerSettled() override;
    void ResumeTicker() override;
    // Terminates the ticker's gate and joins it (never the ticker itself).
    void EndTicker();
    // Joins the worker once it has ended, unless called on the worker.
    void ReapWorker();
    bool OnWorkerThread() const;
    bool WorkerAlive() const;
    void RaiseStopFlags();
    void EndProcessNow();
    // Timer 1600, as the item steps reach it.
    void StartProgressTimer() override;
    void StopProgressTimer() override;
    // Why the item failed, for the person: written to the log after the
    // item's own failure line and, in window mode, shown as row 0's tooltip.
    // ShowFailureReason only shows a reason its own layer has logged.
    void LogFailureReason(const std::optional<platform::Failure>& why);
    void ShowFailureReason(const std::optional<platform::Failure>& why);
    // Where a kept container would get its trailer back: the trailer never
    // leaves it (RollbackCheckSum), so there is nothing to record either.
    void RollbackOrRecord() override;
    // The declared size of the archive held in `archive` fits the free room
    // of `restored`'s volume.
    bool HasRoomToUnpack(platform::File& archive, const std::string& archivePath,
                         const std::string& restored) override;
    // The folder `item` lies in, held: reached without following a link the
    // job did not resolve itself, and (when the job recorded it) still the
    // folder the item was found in. Closed on failure, *why says why.
    platform::Folder HoldItemFolder(const std::string& item, platform::Failure* why) override;
    // The reserved and protected rules on what `item` resolves to.
    bool IsItemRefusedByResolvedPath(const std::string& item);
    bool IsItemProtected(const std::string& item) override;
    // Removes `path` only when it still holds a file this job made there. A
    // file of ours that stays there is a leftover: the log and the row say why.
    void RemoveLeftover(const std::string& path);
    // True when writing, renaming or copying onto `target` could reach a file
    // the job is using: an item of the job (the item being encrypted, the
    // container being decrypted), a file the job made, or one of `more`.
    bool ReachesJobFile(const std::string& target,
                        const std::vector<std::string>& more = {}) const override;

    GatedProgress gatedProgress_{*this};
    // Written by Start before it creates the job's threads, read by them.
    JobRequest request_;
    std::atomic<bool> requestTaken_{false};  // from Start to the worker's end
    std::atomic<bool> jobSilent_{false};
    std::atomic<int> jobOperation_{kOperationEncrypt};  // kept after the job's end
    CreatedFiles createdFiles_;
    // The identity of the folder each item was found in, recorded as the
    // items are collected; an item whose folder is no longer that one when
    // its turn comes is not worked on.
    std::map<std::string, platform::FileId> itemFolders_;
    // Items of this job that succeeded; reset by Start, counted by the worker.
    int itemsSucceeded_ = 0;
    // A taken restored name was asked about (DecryptItemFile on its own).
    bool outputQuestionAsked_ = false;
    // Descriptors of deleted files, whose last close frees their blocks.
    platform::BackgroundCloser laterCloses_;

    mutable std::mutex threadsMutex_;  // guards worker_, ticker_, workerId_
    std::thread worker_;
    std::thread ticker_;
    std::thread::id workerId_;
    std::atomic<bool> workerExists_{false};
    std::atomic<bool> workerStarted_{false};
    ManualResetEvent workerDone_{true};
    ThreadGate workerGate_;
    ThreadGate tickerGate_;
    std::mutex tickMutex_;  // held by the ticker around each tick
    std::function<void(int)> processEnder_;
    std::chrono::milliseconds jobEndPause_{kJobEndPause};

    HeadlessJobView headlessView_;
    NullStatusReport nullReport_;
    std::unique_ptr<platform::IVolumeProvider> realVolumes_;
    IJobView* view_ = nullptr;
    IStatusReport* report_ = nullptr;
    IPasswordPrompt* prompt_ = nullptr;
    platform::IVolumeProvider* volumes_ = nullptr;
    SilentReporter silentReporter_{*this, request_};
    WindowReporter windowReporter_{view_, request_};
    std::string swapsFilePath_;  // empty: the system's own list

    // Last free-space figure, used again when a query fails.
    std::uint64_t lastFreeBytes_ = 0;
    // Why the last size measurement failed (nullopt after one that did not);
    // an operation empties it as it starts.
    std::optional<platform::Failure> sizeFailure_;
    std::uint64_t itemSizeLimit_ = kItemSizeLimit;
};

}  // namespace operations
