// The encrypt operation: every item of the job into a sealed container at its
// output name, the original deleted only once the container lies there durably.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Checksum.h"
#include "engine/Crypter.h"
#include "operations/CryptDlg.h"
#include "operations/Naming.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

namespace {

// "%s %d%% "
std::string ProgressText(const std::string& label, int percent) {
    return label + " " + std::to_string(percent) + "% ";
}

}  // namespace

// One item's way: the checks before any file is made, its names and the
// answer for a taken output name, the archive, the container (encrypted,
// sealed, within the limit), its placement, and last the original.
class CKorvaneCryptDlg::ItemEncryption {
  public:
    ItemEncryption(CKorvaneCryptDlg& dlg, const std::string& item)
        : dlg_(dlg), job_(dlg.job), item_(item), silent_(dlg.Silent()) {}
    // The original as archiving read it is let go however the item ends; if
    // it was deleted, freeing its blocks is not waited for.
    ~ItemEncryption() { dlg_.laterCloses_.Close(std::move(dlg_.compressor.archivedSource)); }
    ItemEncryption(const ItemEncryption&) = delete;
    ItemEncryption& operator=(const ItemEncryption&) = delete;

    ItemOutcome Run();

  private:
    // Up to the archive within the size limit; then the container, placed.
    ItemOutcome Prepare(const std::string& compressing);
    ItemOutcome Complete();
    ItemOutcome CheckPlace();
    ItemOutcome CheckItem();
    ItemOutcome NameOutputs();
    ItemOutcome ReserveTemporaries();
    ItemOutcome Archive();
    ItemOutcome WithinLimit(bool sealedAlready);
    bool Seal();
    ItemOutcome AnswerStillFree();
    // Puts the sealed container at the placement; true once it lies there.
    bool Place(bool& durable);
    void DropTemporaries();
    void DeleteOriginal();

    CKorvaneCryptDlg& dlg_;
    JobState& job_;
    const std::string& item_;
    const bool silent_;
    std::string tempFolder_;  // empty: room beside the item
    bool room_ = false;
    platform::FileInfo info_;
    EncryptNames names_;
    OutputPlacement placement_;
    platform::FileId containerId_;
    // Why sealing or placing failed, when a call said so.
    std::optional<platform::Failure> sealFailure_;
    platform::Failure placeFailure_;
};

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::Run() {
    const std::string compressing = ProgressText(GetString("IDS_CRYPT_COMPRESSING"), 0);
    if (!silent_) {
        dlg_.view_->InsertRowAtTop(item_);
        dlg_.view_->SetRowText(1, compressing);
    }
    job_.currentFileName = platform::NamePart(item_);
    const ItemOutcome prepared = Prepare(compressing);
    return prepared == ItemOutcome::GoOn ? Complete() : prepared;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::Prepare(
    const std::string& compressing) {
    for (auto step :
         {&ItemEncryption::CheckPlace, &ItemEncryption::CheckItem, &ItemEncryption::NameOutputs}) {
        if (const ItemOutcome outcome = (this->*step)(); outcome != ItemOutcome::GoOn)
            return outcome;
    }
    if (silent_) {
        dlg_.SendMessage2UI(item_, StatusCode::ItemStarted, 1);
        dlg_.SendMessage2UI(compressing, StatusCode::EncryptProgress, 0);
    }
    placement_ = dlg_.ResolveEncryptOutput(item_, names_.outputContainer,
                                           {names_.tempArchive, names_.tempContainer});
    if (placement_.declined) {
        job_.tempContainerPath.clear();
        return ItemOutcome::Refused;
    }
    for (auto step : {&ItemEncryption::ReserveTemporaries, &ItemEncryption::Archive}) {
        if (const ItemOutcome outcome = (this->*step)(); outcome != ItemOutcome::GoOn)
            return outcome;
    }
    return WithinLimit(false);
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::Complete() {
    dlg_.PassWorkerGate();
    if (!dlg_.EncryptItemFile(names_.tempArchive, names_.tempContainerBase, job_.currentFileName)) {
        DropTemporaries();
        return ItemOutcome::Failed;
    }
    if (!Seal()) {
        // A container without its trailer can never be decrypted: the item
        // failed and its original stays.
        DropTemporaries();
        job_.filesProcessed.fetch_sub(1);
        if (silent_)
            dlg_.SendMessage2UI(names_.tempArchive, StatusCode::ItemFailed, 1);
        dlg_.ShowRowText(GetAppString("IDS_FAILED_STRING"));
        WriteLog("### Encryption Failed [File: %s]", item_.c_str(), nullptr, 0);
        dlg_.LogFailureReason(sealFailure_);
        return ItemOutcome::Failed;
    }
    if (const ItemOutcome outcome = WithinLimit(true); outcome != ItemOutcome::GoOn)
        return outcome;
    dlg_.RemoveLeftover(names_.tempArchive);
    job_.tempArchivePath.clear();
    if (const ItemOutcome outcome = AnswerStillFree(); outcome != ItemOutcome::GoOn)
        return outcome;

    bool durable = false;
    if (!Place(durable)) {
        job_.filesProcessed.fetch_sub(1);
        WriteLog("### Failed to put the container into place [File: %s]", placement_.path.c_str(),
                 nullptr, 0);
        dlg_.FailEncryptItem(item_, ItemStart::AlreadyReported);
        if (!placeFailure_.operation.empty())
            dlg_.LogFailureReason(placeFailure_);
        return ItemOutcome::Failed;
    }
    if (durable && !job_.stopRequested.load() && dlg_.request_.DeletesOriginal())
        DeleteOriginal();
    return ItemOutcome::Succeeded;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::CheckPlace() {
    // Never encrypted through a link: deleting "the original" would
    // remove only the link and leave the target's plaintext.
    if (platform::IsSymlink(item_)) {
        dlg_.RefuseLinkItem(item_);
        return ItemOutcome::Refused;
    }
    dlg_.GetAllSystemDrive();
    const std::string drive = dlg_.GetDefaultDrive(item_);
    if (drive.empty()) {
        // No space rule can speak for a volume that is not known.
        WriteLog("### No known volume holds %s; the item is not encrypted", item_.c_str(), nullptr,
                 0);
        dlg_.FailEncryptItem(item_, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    job_.fixedDrives.push_back(drive);
    room_ = dlg_.IsDriveHaveRequiredSpace(drive, item_, 3);
    if (!room_)
        dlg_.GetSystemTempPath(item_, tempFolder_);
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::CheckItem() {
    const int sizeCheck = dlg_.CheckItemSize(item_);
    if (dlg_.RefuseForSize(item_, sizeCheck))
        return ItemOutcome::Refused;
    if (sizeCheck == kItemSizeAccessDenied) {
        dlg_.view_->SetRowText(1, GetString("KORVANE_DB_FILE"));
        return ItemOutcome::EndJob;
    }
    if (dlg_.IsPathInProtectedFileList(item_) || dlg_.IsItemRefusedByResolvedPath(item_)) {
        dlg_.RefuseItem(item_, Refusal::AccessDenied, ItemStart::Report);
        return ItemOutcome::Refused;
    }
    if (IsFileAlreadyEncrypted(item_) != engine::kMagicNone) {
        WriteLog(item_, 2);
        dlg_.RefuseItem(item_, Refusal::AlreadyEncrypted, ItemStart::Report);
        WriteLog("### File Already Encrypted [File: %s]", item_.c_str(), nullptr, 0);
        return ItemOutcome::Refused;
    }
    if (!StoresNameExactly(job_.currentFileName)) {
        // The container keeps the name as UTF-16: this one would come
        // back as another name, and two such names could collide.
        WriteLog(
            "### The name of %s is not valid UTF-8 and cannot be stored exactly; the "
            "item is not encrypted",
            item_.c_str(), nullptr, 0);
        dlg_.FailEncryptItem(item_, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    // What the item is now; the archive must read this very file and
    // only this file may be deleted as the original.
    const std::optional<platform::FileInfo> info = platform::InfoOf(item_);
    if (!info || !info->regular) {
        dlg_.FailEncryptItem(item_, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    info_ = *info;
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::NameOutputs() {
    dlg_.PassWorkerGate();
    std::optional<EncryptNames> names = ComputeEncryptNames(item_, room_ ? "" : tempFolder_);
    if (!names) {
        // A name would not fit the system's limits.
        WriteLog("### Failed to form the file names of %s in CKorvaneCryptDlg::EncryptOperation",
                 item_.c_str(), nullptr, 0);
        dlg_.FailEncryptItem(item_, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    names_ = std::move(*names);
    job_.tempContainerPath = names_.tempContainer;
    job_.itemOutputPath =
        platform::PathExists(names_.outputContainer) ? "" : names_.outputContainer;
    job_.currentFilePath = item_;
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::ReserveTemporaries() {
    // Both temporaries get names no file holds; the container's is
    // reserved by creating it, so nothing else is ever written over.
    if (!ReserveEncryptTemporaries(names_, &containerId_)) {
        job_.tempContainerPath.clear();
        dlg_.FailEncryptItem(item_, ItemStart::AlreadyReported);
        return ItemOutcome::Failed;
    }
    dlg_.createdFiles_.Track(names_.tempContainer, containerId_);
    job_.tempContainerPath = names_.tempContainer;
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::Archive() {
    dlg_.LogItemStart();
    dlg_.view_->StartProgressTimer(kTickerPeriodMs);
    dlg_.ResumeTicker();

    dlg_.PassWorkerGate();
    job_.tempArchivePath = names_.tempArchive;
    const bool archived = dlg_.compressor.CreateArchive(names_.tempArchive, item_, &info_.identity);
    // The compressor creates the archive exclusively and removes it itself on failure.
    if (archived)
        dlg_.createdFiles_.TrackEntry(names_.tempArchive);

    dlg_.LogItemEnd();
    dlg_.view_->StopProgressTimer();
    if (!archived)
        job_.operationActive = true;
    dlg_.SuspendTickerSettled();
    dlg_.compressor.archiveCounters.ResetProgress();

    if (!archived) {
        // Nothing usable was made: without an archive there is no
        // container that decryption could restore. The compressor has
        // removed its partial archive; the reserved container goes too.
        job_.tempArchivePath.clear();
        dlg_.RemoveLeftover(names_.tempContainer);
        job_.tempContainerPath.clear();
        dlg_.FailEncryptItem(item_, ItemStart::AlreadyReported);
        dlg_.ShowFailureReason(dlg_.compressor.lastFailure);  // the compressor logged it
        return ItemOutcome::Failed;
    }
    if (job_.stopRequested.load())
        return ItemOutcome::EndJob;  // the job's clean-up removes the temporaries
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::WithinLimit(bool sealedAlready) {
    // Decryption refuses a container over the size limit: a container that
    // would exceed it is never made, so no original is ever deleted for a
    // container that could not be restored. Before encryption the archive
    // tells; the sealed container is measured as it lies on disk, since the
    // source may have changed since it was archived.
    if (!sealedAlready) {
        const std::optional<std::uint64_t> archiveSize = platform::FileSize(names_.tempArchive);
        if (!archiveSize || engine::SealedContainerSize(*archiveSize) <= dlg_.itemSizeLimit_)
            return ItemOutcome::GoOn;
    } else {
        const std::optional<std::uint64_t> sealedSize = platform::FileSize(names_.tempContainer);
        if (sealedSize && *sealedSize <= dlg_.itemSizeLimit_)
            return ItemOutcome::GoOn;
        job_.filesProcessed.fetch_sub(1);
    }
    WriteLog("### The container of %s would exceed the size limit", item_.c_str(), nullptr, 0);
    DropTemporaries();
    dlg_.RefuseItem(item_, Refusal::SizeOverLimit, ItemStart::AlreadyReported);
    return ItemOutcome::Failed;
}

bool CKorvaneCryptDlg::ItemEncryption::Seal() {
    job_.finalizing = true;
    if (silent_)
        dlg_.SendMessage2UI(names_.tempArchive, StatusCode::Finalizing, 1);
    dlg_.ShowRowText(GetAppString("IDS_CRYPTOPT_FINALIZING"));
    // Sealed on the file reserved for it, never through a name that may lead
    // elsewhere by now; it gets the original's permission bits, and the
    // trailer write flushes both.
    platform::File sealing =
        platform::File::Open(names_.tempContainer, platform::OpenMode::ReadWriteNoFollow);
    const std::optional<platform::FileInfo> sealingInfo = sealing.Info();
    const bool sealed = sealingInfo && sealingInfo->identity == containerId_ &&
                        sealing.SetPermissions(info_.permissions & 0777) &&
                        WriteCheckSumTrailer(sealing, dlg_.crypter.writtenContainer) == 0 &&
                        sealing.Close();
    if (!sealed && sealing.LastError() != 0)
        sealFailure_ =
            platform::SystemFailure("sealing", names_.tempContainer, sealing.LastError());
    if (sealed) {
        if (silent_)
            dlg_.SendMessage2UI(names_.tempArchive, StatusCode::Finalized, 1);
        dlg_.ShowRowText(GetAppString("IDS_FILE_ENCRYPTED"));
    }
    return sealed;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::AnswerStillFree() {
    // The answer is checked again now that every temporary has its final
    // name: a name that reaches the item or one of the job's own files is
    // never written over.
    if (!placement_.asked || !dlg_.ReachesJobFile(placement_.path, {item_}))
        return ItemOutcome::GoOn;
    WriteLog("### The answer %s names a file the job uses; not used", placement_.path.c_str(),
             nullptr, 2);
    job_.filesProcessed.fetch_sub(1);
    dlg_.RemoveLeftover(names_.tempContainer);
    job_.tempContainerPath.clear();
    if (silent_)
        dlg_.SendMessage2UI(job_.selectedPath, StatusCode::Cancelled, 1);
    dlg_.ShowRowText(GetAppString("IDS_OPERATION_CANCELLED"));
    return ItemOutcome::Failed;
}

bool CKorvaneCryptDlg::ItemEncryption::Place(bool& durable) {
    if (!dlg_.createdFiles_.Holds(names_.tempContainer)) {
        dlg_.RemoveLeftover(names_.tempContainer);
        job_.tempContainerPath.clear();
        return false;
    }
    bool placed = false;
    if (placement_.move) {
        // A free name is never taken from a file that appeared there
        // meanwhile; an answer's name is replaced as asked. Only the sealed
        // container counts as placed, whatever else the temporary name held
        // by the time of the rename.
        placed =
            placement_.asked
                ? platform::RenameReplace(names_.tempContainer, placement_.path, &placeFailure_)
                : platform::RenameNoReplace(names_.tempContainer, placement_.path, &placeFailure_);
        if (placed)
            dlg_.createdFiles_.Forget(names_.tempContainer);
        const std::optional<platform::FileInfo> there = platform::InfoOf(placement_.path);
        placed = placed && there && there->identity == containerId_;
    } else if (platform::CopyFileReplace(names_.tempContainer, placement_.path, &containerId_,
                                         &placeFailure_)) {
        placed = true;
        dlg_.RemoveLeftover(names_.tempContainer);
    }
    // Both ways end the same: the container is in place, and the original
    // may go only once its folder entry is on disk. A container that was not
    // placed stays at its temporary name beside the original.
    durable = placed && platform::SyncParentFolder(placement_.path, &placeFailure_);
    if (placed) {
        job_.tempContainerPath.clear();
        if (placement_.path != names_.outputContainer)
            job_.itemOutputPath = placement_.path;
    }
    if (placed && !durable) {
        WriteLog("### Failed to flush the folder of %s; the original is kept",
                 placement_.path.c_str(), nullptr, 0);
        WriteLog(placeFailure_.LogLine(), 2);  // the item still counts as encrypted
    }
    return placed;
}

void CKorvaneCryptDlg::ItemEncryption::DropTemporaries() {
    dlg_.RemoveLeftover(names_.tempArchive);
    job_.tempArchivePath.clear();
    dlg_.RemoveLeftover(names_.tempContainer);
    job_.tempContainerPath.clear();
}

void CKorvaneCryptDlg::ItemEncryption::DeleteOriginal() {
    // The file that was encrypted, and no other that took its name; no mode
    // change first. Archiving's descriptor of it is still open, so freeing
    // its blocks falls to that descriptor's close, which the job does not
    // wait for.
    if (platform::RemoveFileIfSame(item_, info_.identity))
        platform::SyncParentFolder(item_);
    else
        WriteLog("### Original changed during encryption, kept [File: %s]", item_.c_str(), nullptr,
                 0);
}

bool CKorvaneCryptDlg::RefuseReservedSelection() {
    // The rule holds for the place a link leads to as well as for the text.
    if (!IsPathBelongsToOSReservDirectory(job.selectedPath) &&
        !IsPathBelongsToOSReservDirectory(platform::ResolvedPath(job.selectedPath)))
        return false;
    job.jobRefused = true;
    if (Silent()) {
        SendMessage2UI(job.selectedPath, StatusCode::ReservedFolder, 1);
    } else {
        job.accessDeniedShown = true;
        view_->ShowMessage(ViewMessage::Warning, GetAppString("IDS_ACCESS_DENIED"));
    }
    return true;
}

bool CKorvaneCryptDlg::EncryptOperation() {
    bool result = false;  // the verdict of the last item that reached encryption
    try {
        job.operationActive = true;
        if (RefuseReservedSelection() || !JobHasRoom())
            return false;
        const std::vector<std::string> items = job.jobItems;
        for (const std::string& item : items) {
            if (job.stopRequested.load() || !PassWorkerGate())
                return false;
            if (const auto missing = platform::EntryMissing(item)) {
                WriteLog(missing->LogLine(), 2);  // gone before its turn
                continue;
            }
            const ItemOutcome outcome = ItemEncryption(*this, item).Run();
            if (outcome == ItemOutcome::EndJob)
                return false;
            TakeVerdict(outcome, result);
            job.finalizing = false;
            job.itemOutputPath.clear();
            job.itemsHandled.fetch_add(1);
        }
        job.jobItems.clear();
        return result;
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::EncryptOperation"});
        job.jobItems.clear();
        return result;
    }
}

bool CKorvaneCryptDlg::EncryptItemFile(const std::string& source, const std::string& containerBase,
                                       const std::string& itemName) {
    try {
        const std::string container = containerBase + ".KRVN";
        WriteLog(source, 2);
        const int code = crypter.EncryptFile(source, itemName + ".tmp", container,
                                             request_.password, &gatedProgress_);
        if (code != engine::kEncryptOk) {
            // The crypter leaves its partial container behind.
            RemoveLeftover(container);
            ShowRowText(GetAppString("IDS_FAILED_STRING"));
            WriteLog("### Encryption Failed [File: %s]", source.c_str(), nullptr, 0);
            LogFailureReason(crypter.lastFailure);
            if (Silent())
                SendStatustoUI(code, source);
            return false;
        }
        job.filesProcessed.fetch_add(1);
        WriteLog("Encryption Finished", 2);
        const bool encrypt = request_.operation == kOperationEncrypt;
        ShowRowText(GetAppString(encrypt ? "IDS_STATIC_ENCRYPT" : "IDS_STATIC_DECRYPT"));
        if (Silent())
            SendMessage2UI(source, encrypt ? StatusCode::Encrypted : StatusCode::Decrypted, 1);
        return true;
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::EncryptItemFile"});
        return false;
    }
}

}  // namespace operations
