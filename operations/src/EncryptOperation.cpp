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
#include "platform/Folder.h"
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
//
// From its first step the item works in folders it holds: the item's own,
// the temporary folder and the output's. Every file it makes, reads, renames
// or removes is named within one of them, never by a full path again, and
// the files it makes are written through the descriptors that made them.
class CKorvaneCryptDlg::ItemEncryption {
  public:
    ItemEncryption(CKorvaneCryptDlg& dlg, const std::string& item)
        : dlg_(dlg),
          job_(dlg.job),
          item_(item),
          itemName_(platform::NamePart(item)),
          silent_(dlg.Silent()) {}
    // The original as archiving read it is let go however the item ends; if
    // it was deleted, freeing its blocks is not waited for.
    ~ItemEncryption() { dlg_.laterCloses_.Close(std::move(source_)); }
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
    ItemOutcome HoldOutputFolder();
    ItemOutcome ReserveTemporaries();
    ItemOutcome Archive();
    ItemOutcome WithinLimit(bool sealedAlready);
    bool Seal();
    ItemOutcome AnswerStillFree();
    // Puts the sealed container at the placement; true once it lies there.
    bool Place(bool& durable);
    void DropTemporaries();
    void DeleteOriginal();
    // The item fails before anything was made, for the reason given.
    ItemOutcome FailHere(const platform::Failure& why, ItemStart start);

    CKorvaneCryptDlg& dlg_;
    JobState& job_;
    const std::string& item_;
    const std::string itemName_;
    const bool silent_;
    std::string tempFolder_;  // empty: room beside the item
    bool room_ = false;
    platform::FileInfo info_;
    EncryptNames names_;
    OutputPlacement placement_;
    platform::FileId containerId_;
    // The folders the item holds, and the files it keeps open.
    platform::Folder folder_;        // the item's own
    platform::Folder tempHeld_;      // where the archive goes when there is no room
    platform::Folder outputFolder_;  // where the container goes
    std::string archiveName_;        // in tempHeld_ or folder_
    std::string containerName_;      // in folder_
    platform::File source_;          // the item, as read for its checks and its archive
    platform::File archive_;         // the temporary archive
    platform::File container_;       // the reserved temporary container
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
    job_.currentFileName = itemName_;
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
                                           {names_.tempArchive, names_.tempContainer}, &folder_);
    if (placement_.declined) {
        return ItemOutcome::Refused;
    }
    for (auto step : {&ItemEncryption::HoldOutputFolder, &ItemEncryption::ReserveTemporaries,
                      &ItemEncryption::Archive}) {
        if (const ItemOutcome outcome = (this->*step)(); outcome != ItemOutcome::GoOn)
            return outcome;
    }
    return WithinLimit(false);
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::Complete() {
    dlg_.PassWorkerGate();
    if (!dlg_.EncryptHeldItem(archive_, names_.tempArchive, container_, names_.tempContainer,
                              job_.currentFileName)) {
        DropTemporaries();
        return ItemOutcome::Failed;
    }
    if (!Seal()) {
        // A container without its trailer can never be decrypted: the item
        // failed and its original stays.
        DropTemporaries();
        if (silent_)
            dlg_.SendMessage2UI(names_.tempArchive, StatusCode::ItemFailed, 1);
        dlg_.ShowRowText(GetAppString("IDS_FAILED_STRING"));
        WriteLog("### Encryption Failed [File: %s]", item_.c_str(), nullptr, 0);
        dlg_.LogFailureReason(sealFailure_);
        return ItemOutcome::Failed;
    }
    if (const ItemOutcome outcome = WithinLimit(true); outcome != ItemOutcome::GoOn)
        return outcome;
    archive_ = platform::File();
    dlg_.RemoveLeftover(names_.tempArchive);
    if (const ItemOutcome outcome = AnswerStillFree(); outcome != ItemOutcome::GoOn)
        return outcome;

    bool durable = false;
    if (!Place(durable)) {
        WriteLog("### Failed to put the container into place [File: %s]", placement_.path.c_str(),
                 nullptr, 0);
        dlg_.FailEncryptItem(item_, ItemStart::AlreadyReported);
        if (!placeFailure_.operation.empty())
            dlg_.LogFailureReason(placeFailure_);
        // The sealed container that could not take its name is not left
        // beside the original under its temporary one.
        dlg_.RemoveLeftover(names_.tempContainer);
        return ItemOutcome::Failed;
    }
    // Counted once the container is in place, the only point an item succeeds.
    job_.filesProcessed.fetch_add(1);
    if (durable && !job_.stopRequested.load() && dlg_.request_.DeletesOriginal())
        DeleteOriginal();
    return ItemOutcome::Succeeded;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::FailHere(
    const platform::Failure& why, ItemStart start) {
    WriteLog("### Failed to reach the folder of %s; the item is not encrypted", item_.c_str(),
             nullptr, 0);
    dlg_.FailEncryptItem(item_, start);
    dlg_.LogFailureReason(why);
    return ItemOutcome::Failed;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::CheckPlace() {
    // The item's first open: its folder, held from here to the item's end.
    platform::Failure why;
    folder_ = dlg_.HoldItemFolder(item_, &why);
    if (!folder_.IsOpen())
        return FailHere(why, ItemStart::Report);
    // Never encrypted through a link: deleting "the original" would
    // remove only the link and leave the target's plaintext.
    const std::optional<platform::FileInfo> entry = folder_.InfoOf(itemName_);
    if (entry && entry->symlink) {
        dlg_.RefuseLinkItem(item_);
        return ItemOutcome::Refused;
    }
    // A privileged job on another user's file works in that user's folders
    // as that user: it can do there nothing the user could not.
    folder_.ActAs(platform::FileSystemUser::OwnerOfEntry(folder_, itemName_));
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
    if (!room_) {
        dlg_.ChooseTemporaryFolder(item_, tempFolder_, &tempHeld_);
        if (!tempHeld_.IsOpen()) {
            platform::Failure tempWhy;
            tempHeld_ = platform::Folder::OpenResolved(tempFolder_, std::nullopt, &tempWhy);
            if (!tempHeld_.IsOpen())
                return FailHere(tempWhy, ItemStart::Report);
        }
    }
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
    // Opened once, in the held folder: this descriptor is what the magic
    // test, the archive and the identity of the original all speak of.
    if (IsFileAlreadyEncrypted(folder_, itemName_, item_, &source_) != engine::kMagicNone) {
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
    const std::optional<platform::FileInfo> info = folder_.InfoOf(itemName_);
    const std::optional<platform::FileInfo> opened = source_.Info();
    if (!info || !info->regular || !opened || opened->identity != info->identity) {
        dlg_.FailEncryptItem(item_, ItemStart::Report);
        if (!source_.IsOpen())
            dlg_.LogFailureReason(platform::SystemFailure("opening", item_, source_.LastError()));
        else if (!info)
            dlg_.LogFailureReason(folder_.EntryMissing(itemName_));
        else
            dlg_.LogFailureReason(
                platform::LibraryFailure("opening", item_, "Another file has taken its name"));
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
    job_.currentFilePath = item_;
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::HoldOutputFolder() {
    // The proposed name lies beside the item; an answer's folder is reached
    // now, as it is, and held from here on.
    if (!placement_.asked || platform::FolderOf(placement_.path) == names_.folder) {
        outputFolder_ = folder_.Duplicate();
    } else {
        platform::Failure why;
        outputFolder_ =
            platform::Folder::OpenResolved(platform::FolderOf(placement_.path), std::nullopt, &why);
        if (!outputFolder_.IsOpen()) {
            WriteLog("### Failed to put the container into place [File: %s]",
                     placement_.path.c_str(), nullptr, 0);
            dlg_.FailEncryptItem(item_, ItemStart::AlreadyReported);
            dlg_.LogFailureReason(why);
            return ItemOutcome::Failed;
        }
    }
    if (!outputFolder_.IsOpen()) {
        dlg_.FailEncryptItem(item_, ItemStart::AlreadyReported);
        return ItemOutcome::Failed;
    }
    outputFolder_.ActAs(folder_.ActingAs());
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::ReserveTemporaries() {
    // Both temporaries are made now, empty and exclusively, under names no
    // file holds; the job writes them through these descriptors only, so
    // nothing else is ever written over and nothing is opened by name again.
    const platform::Folder& archiveFolder = room_ ? folder_ : tempHeld_;
    const auto inFolderOf = [](const std::string& path, const std::string& name) {
        return platform::FolderPrefix(path) + name;
    };
    platform::Failure why;
    const auto container = ReserveTemporaryFile(folder_, platform::NamePart(names_.tempContainer),
                                                ".tmp.KRVN", container_, &why);
    const std::optional<platform::FileInfo> containerInfo = container_.Info();
    if (!container || !containerInfo) {
        dlg_.FailEncryptItem(item_, ItemStart::AlreadyReported);
        if (!why.operation.empty())
            dlg_.LogFailureReason(why);
        return ItemOutcome::Failed;
    }
    containerName_ = *container;
    containerId_ = containerInfo->identity;
    names_.tempContainer = inFolderOf(names_.tempContainer, containerName_);
    names_.tempContainerBase =
        names_.tempContainer.substr(0, names_.tempContainer.size() - std::string(".KRVN").size());
    dlg_.createdFiles_.Track(folder_, containerName_, names_.tempContainer, containerId_);

    const auto archive = ReserveTemporaryFile(archiveFolder, platform::NamePart(names_.tempArchive),
                                              ".tmp", archive_, &why);
    const std::optional<platform::FileInfo> archiveInfo = archive_.Info();
    if (!archive || !archiveInfo) {
        container_ = platform::File();
        dlg_.RemoveLeftover(names_.tempContainer);
        dlg_.FailEncryptItem(item_, ItemStart::AlreadyReported);
        if (!why.operation.empty())
            dlg_.LogFailureReason(why);
        return ItemOutcome::Failed;
    }
    archiveName_ = *archive;
    names_.tempArchive = inFolderOf(names_.tempArchive, archiveName_);
    dlg_.createdFiles_.Track(archiveFolder, archiveName_, names_.tempArchive,
                             archiveInfo->identity);
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemEncryption::Archive() {
    dlg_.LogItemStart();
    dlg_.view_->StartProgressTimer(kTickerPeriodMs);
    dlg_.ResumeTicker();

    dlg_.PassWorkerGate();
    const bool archived =
        dlg_.compressor.CreateArchive(source_, item_, archive_, names_.tempArchive);

    dlg_.LogItemEnd();
    dlg_.view_->StopProgressTimer();
    if (!archived)
        job_.operationActive = true;
    dlg_.SuspendTickerSettled();
    dlg_.compressor.archiveCounters.ResetProgress();

    if (!archived) {
        // Nothing usable was made: without an archive there is no
        // container that decryption could restore. The partial archive and
        // the reserved container go.
        DropTemporaries();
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
        const std::optional<std::uint64_t> archiveSize = archive_.Size();
        if (!archiveSize || engine::SealedContainerSize(*archiveSize) <= dlg_.itemSizeLimit_)
            return ItemOutcome::GoOn;
    } else {
        const std::optional<std::uint64_t> sealedSize = container_.Size();
        if (sealedSize && *sealedSize <= dlg_.itemSizeLimit_)
            return ItemOutcome::GoOn;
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
    // Sealed through the descriptor that reserved it, never through a name
    // that may lead elsewhere by now; it gets the original's permission
    // bits, and the trailer write flushes both.
    const std::optional<platform::FileInfo> sealingInfo = container_.Info();
    platform::Failure why;
    bool sealed = sealingInfo && sealingInfo->identity == containerId_;
    if (sealed && !container_.SetPermissions(info_.permissions.ForCopy())) {
        why = platform::SystemFailure("setting the permissions of", names_.tempContainer,
                                      container_.LastError());
        sealed = false;
    }
    sealed = sealed && WriteCheckSumTrailer(container_, dlg_.crypter.writtenContainer, &why,
                                            names_.tempContainer) == 0;
    if (!sealed && !why.operation.empty())
        sealFailure_ = why;
    else if (!sealed && container_.LastError())
        sealFailure_ =
            platform::SystemFailure("sealing", names_.tempContainer, container_.LastError());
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
    // The name in the held output folder is asked too: it must not hold the
    // item or the container, however the answer's path is spelt.
    const std::optional<platform::FileInfo> there =
        outputFolder_.InfoOf(platform::NamePart(placement_.path));
    const bool holdsOurs =
        there && (there->identity == info_.identity || there->identity == containerId_);
    if (!placement_.asked || (!holdsOurs && !dlg_.ReachesJobFile(placement_.path, {item_})))
        return ItemOutcome::GoOn;
    WriteLog("### The answer %s names a file the job uses; not used", placement_.path.c_str(),
             nullptr, 2);
    container_ = platform::File();
    dlg_.RemoveLeftover(names_.tempContainer);
    if (silent_)
        dlg_.SendMessage2UI(job_.jobPath, StatusCode::Cancelled, 1);
    dlg_.ShowRowText(GetAppString("IDS_OPERATION_CANCELLED"));
    return ItemOutcome::Failed;
}

bool CKorvaneCryptDlg::ItemEncryption::Place(bool& durable) {
    if (!dlg_.createdFiles_.Holds(names_.tempContainer)) {
        dlg_.RemoveLeftover(names_.tempContainer);
        return false;
    }
    const std::string outputName = platform::NamePart(placement_.path);
    bool placed = false;
    if (placement_.move) {
        // A free name is never taken from a file that appeared there
        // meanwhile; an answer's name is replaced as asked. Only the sealed
        // container counts as placed, whatever else the temporary name held
        // by the time of the rename.
        placed = placement_.asked ? folder_.RenameReplace(containerName_, outputFolder_, outputName,
                                                          &placeFailure_)
                                  : folder_.RenameNoReplace(containerName_, outputFolder_,
                                                            outputName, &placeFailure_);
        if (placed)
            dlg_.createdFiles_.Forget(names_.tempContainer);
        const std::optional<platform::FileInfo> there = outputFolder_.InfoOf(outputName);
        placed = placed && there && there->identity == containerId_;
    } else if (outputFolder_.CopyInto(container_, outputName, &placeFailure_)) {
        // Copied from the sealed container's own descriptor into a file the
        // copy made itself.
        placed = true;
        container_ = platform::File();
        dlg_.RemoveLeftover(names_.tempContainer);
    }
    container_ = platform::File();
    // Both ways end the same: the container is in place, and the original
    // may go only once its folder entry is on disk. A container that was not
    // placed stays at its temporary name beside the original.
    durable = placed && outputFolder_.Sync(&placeFailure_);
    if (placed && !durable) {
        WriteLog("### Failed to flush the folder of %s; the original is kept",
                 placement_.path.c_str(), nullptr, 0);
        dlg_.LogFailureReason(placeFailure_);  // the item still counts as encrypted
    }
    return placed;
}

void CKorvaneCryptDlg::ItemEncryption::DropTemporaries() {
    archive_ = platform::File();
    container_ = platform::File();
    dlg_.RemoveLeftover(names_.tempArchive);
    dlg_.RemoveLeftover(names_.tempContainer);
}

void CKorvaneCryptDlg::ItemEncryption::DeleteOriginal() {
    // The file that was encrypted, and no other that took its name, checked
    // and removed in the folder held since the item began; no mode change
    // first. Archiving's descriptor of it is still open, so freeing its
    // blocks falls to that descriptor's close, which the job does not wait for.
    platform::Failure why;
    if (folder_.RemoveIfSame(itemName_, info_.identity, &why)) {
        // The original is gone; only its name might come back after a crash.
        if (!folder_.Sync(&why))
            dlg_.LogFailureReason(why);
        return;
    }
    WriteLog("### Original changed during encryption, kept [File: %s]", item_.c_str(), nullptr, 0);
    dlg_.LogFailureReason(why);
}

bool CKorvaneCryptDlg::RefuseReservedSelection() {
    // The rule holds for the place a link leads to as well as for the text.
    if (!IsPathBelongsToOSReservDirectory(job.jobPath) &&
        !IsPathBelongsToOSReservDirectory(platform::ResolvedPath(job.jobPath)))
        return false;
    job.jobRefused = true;
    if (Silent()) {
        SendMessage2UI(job.jobPath, StatusCode::ReservedFolder, 1);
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
        sizeFailure_.reset();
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
        if (code != engine::kEncryptOk)
            RemoveLeftover(container);  // the crypter leaves its partial container behind
        return EncryptResult(code, source);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::EncryptItemFile"});
        return false;
    }
}

bool CKorvaneCryptDlg::EncryptHeldItem(platform::File& archive, const std::string& source,
                                       platform::File& container, const std::string& containerPath,
                                       const std::string& itemName) {
    try {
        WriteLog(source, 2);
        const int code = crypter.EncryptFile(archive, source, itemName + ".tmp", container,
                                             containerPath, request_.password, &gatedProgress_);
        return EncryptResult(code, source);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::EncryptItemFile"});
        return false;
    }
}

bool CKorvaneCryptDlg::EncryptResult(int code, const std::string& source) {
    if (code != engine::kEncryptOk) {
        ShowRowText(GetAppString("IDS_FAILED_STRING"));
        WriteLog("### Encryption Failed [File: %s]", source.c_str(), nullptr, 0);
        LogFailureReason(crypter.lastFailure);
        if (Silent())
            SendStatustoUI(code, source);
        return false;
    }
    WriteLog("Encryption Finished", 2);
    const bool encrypt = request_.operation == kOperationEncrypt;
    ShowRowText(GetAppString(encrypt ? "IDS_STATIC_ENCRYPT" : "IDS_STATIC_DECRYPT"));
    if (Silent())
        SendMessage2UI(source, encrypt ? StatusCode::Encrypted : StatusCode::Decrypted, 1);
    return true;
}

}  // namespace operations
