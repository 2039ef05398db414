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

// What an item tells the person or the job owner: its rows, its statuses and
// why it failed.
class ItemReporter {
  public:
    virtual ~ItemReporter() = default;
    // A status for the job owner (nothing leaves after a stop that asked so).
    virtual bool SendMessage2UI(const std::string& text, StatusCode code, int value) = 0;
    // The status of a failed crypter result.
    virtual void SendStatustoUI(int crypterResult, const std::string& path) = 0;
    // The item's row: a new row 0, a column of it, column 1 in a window only.
    virtual void InsertItemRow(const std::string& path) = 0;
    virtual void SetItemRowText(int column, const std::string& text) = 0;
    virtual void ShowRowText(const std::string& text) = 0;
    // Sends 16 (when `start` says so) and the refusal's status, shows its row text.
    virtual void RefuseItem(const std::string& item, Refusal refusal, ItemStart start) = 0;
    // The refusals a size check brings on alike in both directions; false
    // when the item goes on or, for access denied in a window, the caller shows it.
    virtual bool RefuseForSize(const std::string& item, int sizeCheck) = 0;
    // The encryption item failed: 6, the failure row and its log line.
    virtual void FailEncryptItem(const std::string& item, ItemStart start) = 0;
    // A link named as an item: refused as a protected file.
    virtual void RefuseLinkItem(const std::string& path) = 0;
    // Why the item failed: logged and (window) shown as the row's tooltip;
    // Show only shows a reason its own layer has logged.
    virtual void LogFailureReason(const std::optional<platform::Failure>& why) = 0;
    virtual void ShowFailureReason(const std::optional<platform::Failure>& why) = 0;
};

// The job's volumes and place rules as an item asks them.
class JobPlaces {
  public:
    virtual ~JobPlaces() = default;
    // The folder `item` lies in, held as the job found it (closed on failure).
    virtual platform::Folder HoldItemFolder(const std::string& item, platform::Failure* why) = 0;
    virtual int CheckItemSize(const std::string& path) = 0;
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
// crypter's result: the row, the status, the log. A failed decryption also
// records its container as RollbackOrRecord says; `asked` says a taken
// restored name was put to the job owner or the person.
bool TellEncryptResult(ItemReporter& report, CKorvaneCrypter& crypter, bool silent, int operation,
                       int code, const std::string& source);
bool TellDecryptResult(ItemReporter& report, JobPlaces& places, JobState& job,
                       CKorvaneCrypter& crypter, bool silent, int operation, bool asked, int code,
                       const std::string& container);

}  // namespace operations
