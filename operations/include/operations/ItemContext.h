#pragma once
// What one item of a job may reach while it is worked on: the job's request
// and state, where it reports, the job's volumes and place rules, the
// progress around it, the files the job made, the worker's gate, the crypter
// and the compressor, and the closer that lets go of deleted files. The item
// steps (ItemSteps.h) see nothing else of the job that runs them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/JobRequest.h"
#include "operations/JobState.h"
#include "platform/Failure.h"

class CKorvaneCompressor;
class CKorvaneCrypter;
class ProgressSink;

namespace platform {
class BackgroundCloser;
class File;
class Folder;
}  // namespace platform

namespace operations {

class CreatedFiles;
class ThreadGate;

// CheckItemSize results.
constexpr int kItemSizeOk = 0;
constexpr int kItemSizeOverLimit = 1;
constexpr int kItemSizeZero = 2;  // empty, or unreadable for a reason other than access
constexpr int kItemSizeAccessDenied = 5;

// How an item ended, for the operation's verdict.
enum class ItemOutcome {
    GoOn,       // a step passed: the item goes on to the next
    Refused,    // turned away before it reached the crypter: the verdict stays
    Failed,     // the verdict is a failure
    Succeeded,  // the verdict is a success
    Stopped,    // the job stops after this item: the verdict is a failure
    EndJob,     // the operation returns false at once
};

// How an item is turned away; the reporter's table gives the status and the row text.
enum class Refusal {
    SizeOverLimit,
    SizeZero,
    AccessDenied,
    AlreadyEncrypted,
    OldFormat,
    NotContainer,
    ModifiedExternally,
    RebootRequired,
    Failed,
};

// Whether the refusal reports the item's start (16, and the 0 % progress a
// size refusal sends) or the start was reported already.
enum class ItemStart { Report, AlreadyReported };

// Where an item's container goes when its output name was taken.
struct OutputPlacement {
    std::string path;
    bool move = true;       // rename into place; false: copy, then delete the temporary
    bool declined = false;  // no other name was given; the item is skipped
    bool asked = false;     // the path is an answer (it may replace the file there)
};

// What happened to an item, as its steps say it (once, whatever the mode).
enum class ItemEvent {
    EncryptOpened,      // an item to encrypt is taken up
    EncryptAccepted,    // its checks passed and its names are formed
    EncryptSizeDenied,  // its size cannot be read for lack of access (window: the job ends)
    Finalizing,         // its container is being sealed
    Sealed,             // the container carries its trailer
    SealFailed,         // the container could not be sealed
    AnswerRefused,      // the answer for a taken name reaches a file the job uses
    Encrypted,          // the crypter wrote the container
    ContainerOpened,    // a container is taken up
    DecryptSizeDenied,  // its size cannot be read for lack of access (window: the job ends)
    DecryptBegins,      // it is a container of this format
    DecryptStarted,     // it passed its verification
    Decrypted,          // the crypter restored the archive
    DecryptedAsIs,      // the decrypted file is the result itself
    Unpacking,          // the archive is being unpacked
    Restored,           // the restored file lies under its name
    RestoreStopped,     // the job was stopped during the unpacking
    RestoreDeclined,    // the answer for a taken name reaches a file the job uses
    UnpackFailed,       // the archive could not be unpacked
    RestartNeeded,      // the container's trailer could not be confirmed
};

// A failed crypter run.
struct CrypterFailure {
    bool encrypting = true;
    int code = 0;
    bool cancelled = false;       // the job stopped it
    bool answerDeclined = false;  // the question for a taken name was declined
};

// What an item tells the person or the job owner: its rows, its statuses and
// why it failed. One for each mode (JobReporter.h).
class ItemReporter {
  public:
    virtual ~ItemReporter() = default;
    // `path` is the item's path, or the file the event speaks of.
    virtual void Tell(ItemEvent event, const std::string& path) = 0;
    // Reports 16 (when `start` says so), the refusal's status and its row text.
    virtual void Refuse(const std::string& item, Refusal refusal, ItemStart start) = 0;
    virtual void CrypterFailed(const CrypterFailure& failure, const std::string& path) = 0;
    // Shows a reason its own layer has logged (window: row 0's tooltip).
    virtual void ShowFailureReason(const std::optional<platform::Failure>& why) = 0;

    // Logs the reason (whatever the configured level) and shows it.
    void LogFailureReason(const std::optional<platform::Failure>& why);
    // The encryption item failed: 6, the failure row and its log line.
    void FailEncryptItem(const std::string& item, ItemStart start);
    // A link named as an item: refused as a protected file (16, 29).
    void RefuseLinkItem(const std::string& path);
};

// The job's volumes and place rules as an item asks them.
class JobPlaces {
  public:
    virtual ~JobPlaces() = default;
    // The folder `item` lies in, held as the job found it (closed on failure).
    virtual platform::Folder HoldItemFolder(const std::string& item, platform::Failure* why) = 0;
    virtual int CheckItemSize(const std::string& path) = 0;
    // The refusals a size check brings on alike in both directions: too
    // large, empty, access denied in a silent job. False when the item goes
    // on or, for access denied in a window, the job ends.
    virtual bool RefuseForSize(const std::string& item, int sizeCheck) = 0;
    // The protected-file rule on the item's text and the reserved and
    // protected rules on what it resolves to.
    virtual bool IsItemProtected(const std::string& item) = 0;
    virtual void GetAllSystemDrive() = 0;
    virtual std::string GetDefaultDrive(const std::string& path) = 0;
    virtual bool IsDriveHaveRequiredSpace(const std::string& drive, const std::string& path,
                                          std::uint64_t multiplier) = 0;
    // The temporary folder for `path`, held in `held` as it was checked.
    virtual bool ChooseTemporaryFolder(const std::string& path, std::string& folder,
                                       platform::Folder* held) = 0;
    // The declared size of the archive held in `archive` fits the free room
    // of `restored`'s volume.
    virtual bool HasRoomToUnpack(platform::File& archive, const std::string& archivePath,
                                 const std::string& restored) = 0;
    // Where the container of `itemPath` goes when `proposedPath` may be taken.
    virtual OutputPlacement ResolveEncryptOutput(const std::string& itemPath,
                                                 const std::string& proposedPath,
                                                 const std::vector<std::string>& temporaries,
                                                 const platform::Folder* outputFolder) = 0;
    // Writing onto `target` could reach a file the job uses (or one of `more`).
    virtual bool ReachesJobFile(const std::string& target,
                                const std::vector<std::string>& more) const = 0;
    // Leaves the container once its trailer is confirmed in place; otherwise
    // records it and reports that a restart is needed.
    virtual void RollbackOrRecord() = 0;
};

// The progress shown around an item's long steps: the log's item times,
// timer 1600 and the ticker.
class ItemProgress {
  public:
    virtual ~ItemProgress() = default;
    virtual void LogItemStart() = 0;
    virtual void LogItemEnd() = 0;
    virtual void StartProgressTimer() = 0;
    virtual void StopProgressTimer() = 0;
    virtual void ResumeTicker() = 0;
    // No tick runs after this returns.
    virtual void SuspendTickerSettled() = 0;
};

struct ItemContext {
    const JobRequest& request;
    JobState& job;
    ItemReporter& report;
    JobPlaces& places;
    ItemProgress& progress;
    CreatedFiles& createdFiles;
    // The worker's hold point between steps.
    ThreadGate& gate;
    CKorvaneCrypter& crypter;
    // The crypter's progress during a job: the gate at every chunk, a stop
    // as the crypter's cancel, a taken restored name asked about.
    ProgressSink& crypterProgress;
    CKorvaneCompressor& compressor;
    // Descriptors of deleted files, whose last close frees their blocks.
    platform::BackgroundCloser& closer;
    // The largest container decryption accepts.
    std::uint64_t itemSizeLimit;

    // Removes `path` only when it still holds a file this job made there; a
    // file of ours that stays there is a leftover, and the report says why.
    void RemoveLeftover(const std::string& path) const;
};

// What EncryptItemFile / DecryptItemFile and the item steps do with the
// crypter's result: the report and the log. A failed decryption also records
// its container as RollbackOrRecord says; `asked` says a taken restored name
// was put to the job owner or the person.
bool TellEncryptResult(ItemReporter& report, CKorvaneCrypter& crypter, int code,
                       const std::string& source);
bool TellDecryptResult(ItemReporter& report, JobPlaces& places, JobState& job,
                       CKorvaneCrypter& crypter, bool asked, int code,
                       const std::string& container);

}  // namespace operations
