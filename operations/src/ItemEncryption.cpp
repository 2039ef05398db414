// An item into its sealed container, a step per function.
#include "operations/ItemSteps.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Checksum.h"
#include "engine/Crypter.h"
#include "operations/Compressor.h"
#include "operations/CreatedFiles.h"
#include "operations/ThreadGate.h"
#include "platform/BackgroundCloser.h"
#include "platform/PathText.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

ItemEncryption::ItemEncryption(const ItemContext& context, const std::string& item)
    : ctx_(context), item_(item), itemName_(platform::NamePart(item)) {}

ItemEncryption::~ItemEncryption() {
    ctx_.closer.Close(std::move(source_));
}

ItemOutcome ItemEncryption::Run() {
    ctx_.report.Tell(ItemEvent::EncryptOpened, item_);
    ctx_.job.currentFileName = itemName_;
    const ItemOutcome prepared = Prepare();
    return prepared == ItemOutcome::GoOn ? Complete() : prepared;
}

ItemOutcome ItemEncryption::Prepare() {
    for (auto step :
         {&ItemEncryption::CheckPlace, &ItemEncryption::CheckItem, &ItemEncryption::NameOutputs}) {
        if (const ItemOutcome outcome = (this->*step)(); outcome != ItemOutcome::GoOn)
            return outcome;
    }
    ctx_.report.Tell(ItemEvent::EncryptAccepted, item_);
    placement_ = ctx_.places.ResolveEncryptOutput(
        item_, names_.outputContainer, {names_.tempArchive, names_.tempContainer}, &folder_);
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

ItemOutcome ItemEncryption::Complete() {
    ctx_.gate.Pass();
    if (!Encrypt()) {
        DropTemporaries();
        return ItemOutcome::Failed;
    }
    if (!Seal()) {
        // A container without its trailer can never be decrypted: the item
        // failed and its original stays.
        DropTemporaries();
        ctx_.report.Tell(ItemEvent::SealFailed, names_.tempArchive);
        WriteLog("### Encryption Failed [File: %s]", item_.c_str(), nullptr, 0);
        ctx_.report.LogFailureReason(sealFailure_);
        return ItemOutcome::Failed;
    }
    if (const ItemOutcome outcome = WithinLimit(true); outcome != ItemOutcome::GoOn)
        return outcome;
    archive_ = platform::File();
    ctx_.RemoveLeftover(names_.tempArchive);
    if (const ItemOutcome outcome = AnswerStillFree(); outcome != ItemOutcome::GoOn)
        return outcome;

    bool durable = false;
    if (!Place(durable)) {
        WriteLog("### Failed to put the container into place [File: %s]", placement_.path.c_str(),
                 nullptr, 0);
        ctx_.report.FailEncryptItem(item_, ItemStart::AlreadyReported);
        if (!placeFailure_.operation.empty())
            ctx_.report.LogFailureReason(placeFailure_);
        // The sealed container that could not take its name is not left
        // beside the original under its temporary one.
        ctx_.RemoveLeftover(names_.tempContainer);
        return ItemOutcome::Failed;
    }
    // Counted once the container is in place, the only point an item succeeds.
    ctx_.job.filesProcessed.fetch_add(1);
    if (durable && !ctx_.job.stopRequested.load() && ctx_.request.DeletesOriginal())
        DeleteOriginal();
    return ItemOutcome::Succeeded;
}

ItemOutcome ItemEncryption::FailHere(const platform::Failure& why, ItemStart start) {
    WriteLog("### Failed to reach the folder of %s; the item is not encrypted", item_.c_str(),
             nullptr, 0);
    ctx_.report.FailEncryptItem(item_, start);
    ctx_.report.LogFailureReason(why);
    return ItemOutcome::Failed;
}

ItemOutcome ItemEncryption::CheckPlace() {
    // The item's first open: its folder, held from here to the item's end.
    platform::Failure why;
    folder_ = ctx_.places.HoldItemFolder(item_, &why);
    if (!folder_.IsOpen())
        return FailHere(why, ItemStart::Report);
    // Never encrypted through a link: deleting "the original" would
    // remove only the link and leave the target's plaintext.
    const std::optional<platform::FileInfo> entry = folder_.InfoOf(itemName_);
    if (entry && entry->symlink) {
        ctx_.report.RefuseLinkItem(item_);
        return ItemOutcome::Refused;
    }
    // A privileged job on another user's file works in that user's folders
    // as that user: it can do there nothing the user could not.
    folder_.ActAs(platform::FileSystemUser::OwnerOfEntry(folder_, itemName_));
    ctx_.places.GetAllSystemDrive();
    const std::string drive = ctx_.places.GetDefaultDrive(item_);
    if (drive.empty()) {
        // No space rule can speak for a volume that is not known.
        WriteLog("### No known volume holds %s; the item is not encrypted", item_.c_str(), nullptr,
                 0);
        ctx_.report.FailEncryptItem(item_, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    ctx_.job.fixedDrives.push_back(drive);
    room_ = ctx_.places.IsDriveHaveRequiredSpace(drive, item_, 3);
    if (!room_) {
        ctx_.places.ChooseTemporaryFolder(item_, tempFolder_, &tempHeld_);
        if (!tempHeld_.IsOpen()) {
            platform::Failure tempWhy;
            tempHeld_ = platform::Folder::OpenResolved(tempFolder_, std::nullopt, &tempWhy);
            if (!tempHeld_.IsOpen())
                return FailHere(tempWhy, ItemStart::Report);
        }
    }
    return ItemOutcome::GoOn;
}

ItemOutcome ItemEncryption::CheckItem() {
    const int sizeCheck = ctx_.places.CheckItemSize(item_);
    if (ctx_.places.RefuseForSize(item_, sizeCheck))
        return ItemOutcome::Refused;
    if (sizeCheck == kItemSizeAccessDenied) {
        ctx_.report.Tell(ItemEvent::EncryptSizeDenied, item_);
        return ItemOutcome::EndJob;
    }
    if (ctx_.places.IsItemProtected(item_)) {
        ctx_.report.Refuse(item_, Refusal::AccessDenied, ItemStart::Report);
        return ItemOutcome::Refused;
    }
    // Opened once, in the held folder: this descriptor is what the magic
    // test, the archive and the identity of the original all speak of.
    if (IsFileAlreadyEncrypted(folder_, itemName_, item_, &source_) != engine::kMagicNone) {
        WriteLog(item_, 2);
        ctx_.report.Refuse(item_, Refusal::AlreadyEncrypted, ItemStart::Report);
        WriteLog("### File Already Encrypted [File: %s]", item_.c_str(), nullptr, 0);
        return ItemOutcome::Refused;
    }
    if (!StoresNameExactly(ctx_.job.currentFileName)) {
        // The container keeps the name as UTF-16: this one would come
        // back as another name, and two such names could collide.
        WriteLog(
            "### The name of %s is not valid UTF-8 and cannot be stored exactly; the "
            "item is not encrypted",
            item_.c_str(), nullptr, 0);
        ctx_.report.FailEncryptItem(item_, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    // What the item is now; the archive must read this very file and
    // only this file may be deleted as the original.
    const std::optional<platform::FileInfo> info = folder_.InfoOf(itemName_);
    const std::optional<platform::FileInfo> opened = source_.Info();
    if (!info || !info->regular || !opened || opened->identity != info->identity) {
        ctx_.report.FailEncryptItem(item_, ItemStart::Report);
        if (!source_.IsOpen())
            ctx_.report.LogFailureReason(
                platform::SystemFailure("opening", item_, source_.LastError()));
        else if (!info)
            ctx_.report.LogFailureReason(folder_.EntryMissing(itemName_));
        else
            ctx_.report.LogFailureReason(
                platform::LibraryFailure("opening", item_, "Another file has taken its name"));
        return ItemOutcome::Failed;
    }
    info_ = *info;
    return ItemOutcome::GoOn;
}

ItemOutcome ItemEncryption::NameOutputs() {
    ctx_.gate.Pass();
    std::optional<EncryptNames> names = ComputeEncryptNames(item_, room_ ? "" : tempFolder_);
    if (!names) {
        // A name would not fit the system's limits.
        WriteLog("### Failed to form the file names of %s in CKorvaneCryptDlg::EncryptOperation",
                 item_.c_str(), nullptr, 0);
        ctx_.report.FailEncryptItem(item_, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    names_ = std::move(*names);
    ctx_.job.currentFilePath = item_;
    return ItemOutcome::GoOn;
}

ItemOutcome ItemEncryption::HoldOutputFolder() {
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
            ctx_.report.FailEncryptItem(item_, ItemStart::AlreadyReported);
            ctx_.report.LogFailureReason(why);
            return ItemOutcome::Failed;
        }
    }
    if (!outputFolder_.IsOpen()) {
        ctx_.report.FailEncryptItem(item_, ItemStart::AlreadyReported);
        return ItemOutcome::Failed;
    }
    outputFolder_.ActAs(folder_.ActingAs());
    return ItemOutcome::GoOn;
}

ItemOutcome ItemEncryption::ReserveTemporaries() {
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
        ctx_.report.FailEncryptItem(item_, ItemStart::AlreadyReported);
        if (!why.operation.empty())
            ctx_.report.LogFailureReason(why);
        return ItemOutcome::Failed;
    }
    containerName_ = *container;
    containerId_ = containerInfo->identity;
    names_.tempContainer = inFolderOf(names_.tempContainer, containerName_);
    names_.tempContainerBase =
        names_.tempContainer.substr(0, names_.tempContainer.size() - std::string(".KRVN").size());
    ctx_.createdFiles.Track(folder_, containerName_, names_.tempContainer, containerId_);

    const auto archive = ReserveTemporaryFile(archiveFolder, platform::NamePart(names_.tempArchive),
                                              ".tmp", archive_, &why);
    const std::optional<platform::FileInfo> archiveInfo = archive_.Info();
    if (!archive || !archiveInfo) {
        container_ = platform::File();
        ctx_.RemoveLeftover(names_.tempContainer);
        ctx_.report.FailEncryptItem(item_, ItemStart::AlreadyReported);
        if (!why.operation.empty())
            ctx_.report.LogFailureReason(why);
        return ItemOutcome::Failed;
    }
    archiveName_ = *archive;
    names_.tempArchive = inFolderOf(names_.tempArchive, archiveName_);
    ctx_.createdFiles.Track(archiveFolder, archiveName_, names_.tempArchive, archiveInfo->identity);
    return ItemOutcome::GoOn;
}

ItemOutcome ItemEncryption::Archive() {
    ctx_.progress.LogItemStart();
    ctx_.progress.StartProgressTimer();
    ctx_.progress.ResumeTicker();

    ctx_.gate.Pass();
    const bool archived =
        ctx_.compressor.CreateArchive(source_, item_, archive_, names_.tempArchive);

    ctx_.progress.LogItemEnd();
    ctx_.progress.StopProgressTimer();
    if (!archived)
        ctx_.job.operationActive = true;
    ctx_.progress.SuspendTickerSettled();
    ctx_.compressor.archiveCounters.ResetProgress();

    if (!archived) {
        // Nothing usable was made: without an archive there is no
        // container that decryption could restore. The partial archive and
        // the reserved container go.
        DropTemporaries();
        ctx_.report.FailEncryptItem(item_, ItemStart::AlreadyReported);
        ctx_.report.ShowFailureReason(ctx_.compressor.lastFailure);  // the compressor logged it
        return ItemOutcome::Failed;
    }
    if (ctx_.job.stopRequested.load())
        return ItemOutcome::EndJob;  // the job's clean-up removes the temporaries
    return ItemOutcome::GoOn;
}

ItemOutcome ItemEncryption::WithinLimit(bool sealedAlready) {
    // Decryption refuses a container over the size limit: a container that
    // would exceed it is never made, so no original is ever deleted for a
    // container that could not be restored. Before encryption the archive
    // tells; the sealed container is measured as it lies on disk, since the
    // source may have changed since it was archived.
    if (!sealedAlready) {
        const std::optional<std::uint64_t> archiveSize = archive_.Size();
        if (!archiveSize || engine::SealedContainerSize(*archiveSize) <= ctx_.itemSizeLimit)
            return ItemOutcome::GoOn;
    } else {
        const std::optional<std::uint64_t> sealedSize = container_.Size();
        if (sealedSize && *sealedSize <= ctx_.itemSizeLimit)
            return ItemOutcome::GoOn;
    }
    WriteLog("### The container of %s would exceed the size limit", item_.c_str(), nullptr, 0);
    DropTemporaries();
    ctx_.report.Refuse(item_, Refusal::SizeOverLimit, ItemStart::AlreadyReported);
    return ItemOutcome::Failed;
}

bool ItemEncryption::Seal() {
    ctx_.job.finalizing = true;
    ctx_.report.Tell(ItemEvent::Finalizing, names_.tempArchive);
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
    sealed = sealed && WriteCheckSumTrailer(container_, ctx_.crypter.writtenContainer, &why,
                                            names_.tempContainer) == 0;
    if (!sealed && !why.operation.empty())
        sealFailure_ = why;
    else if (!sealed && container_.LastError())
        sealFailure_ =
            platform::SystemFailure("sealing", names_.tempContainer, container_.LastError());
    if (sealed) {
        ctx_.report.Tell(ItemEvent::Sealed, names_.tempArchive);
    }
    return sealed;
}

ItemOutcome ItemEncryption::AnswerStillFree() {
    // The answer is checked again now that every temporary has its final
    // name: a name that reaches the item or one of the job's own files is
    // never written over.
    // The name in the held output folder is asked too: it must not hold the
    // item or the container, however the answer's path is spelt.
    const std::optional<platform::FileInfo> there =
        outputFolder_.InfoOf(platform::NamePart(placement_.path));
    const bool holdsOurs =
        there && (there->identity == info_.identity || there->identity == containerId_);
    if (!placement_.asked || (!holdsOurs && !ctx_.places.ReachesJobFile(placement_.path, {item_})))
        return ItemOutcome::GoOn;
    WriteLog("### The answer %s names a file the job uses; not used", placement_.path.c_str(),
             nullptr, 2);
    container_ = platform::File();
    ctx_.RemoveLeftover(names_.tempContainer);
    ctx_.report.Tell(ItemEvent::AnswerRefused, ctx_.job.jobPath);
    return ItemOutcome::Failed;
}

bool ItemEncryption::Place(bool& durable) {
    if (!ctx_.createdFiles.Holds(names_.tempContainer)) {
        ctx_.RemoveLeftover(names_.tempContainer);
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
            ctx_.createdFiles.Forget(names_.tempContainer);
        const std::optional<platform::FileInfo> there = outputFolder_.InfoOf(outputName);
        placed = placed && there && there->identity == containerId_;
    } else if (outputFolder_.CopyInto(container_, outputName, &placeFailure_)) {
        // Copied from the sealed container's own descriptor into a file the
        // copy made itself.
        placed = true;
        container_ = platform::File();
        ctx_.RemoveLeftover(names_.tempContainer);
    }
    container_ = platform::File();
    // Both ways end the same: the container is in place, and the original
    // may go only once its folder entry is on disk. A container that was not
    // placed stays at its temporary name beside the original.
    durable = placed && outputFolder_.Sync(&placeFailure_);
    if (placed && !durable) {
        WriteLog("### Failed to flush the folder of %s; the original is kept",
                 placement_.path.c_str(), nullptr, 0);
        ctx_.report.LogFailureReason(placeFailure_);  // the item still counts as encrypted
    }
    return placed;
}

void ItemEncryption::DropTemporaries() {
    archive_ = platform::File();
    container_ = platform::File();
    ctx_.RemoveLeftover(names_.tempArchive);
    ctx_.RemoveLeftover(names_.tempContainer);
}

void ItemEncryption::DeleteOriginal() {
    // The file that was encrypted, and no other that took its name, checked
    // and removed in the folder held since the item began; no mode change
    // first. Archiving's descriptor of it is still open, so freeing its
    // blocks falls to that descriptor's close, which the job does not wait for.
    platform::Failure why;
    if (folder_.RemoveIfSame(itemName_, info_.identity, &why)) {
        // The original is gone; only its name might come back after a crash.
        if (!folder_.Sync(&why))
            ctx_.report.LogFailureReason(why);
        return;
    }
    WriteLog("### Original changed during encryption, kept [File: %s]", item_.c_str(), nullptr, 0);
    ctx_.report.LogFailureReason(why);
}

bool ItemEncryption::Encrypt() {
    try {
        WriteLog(names_.tempArchive, 2);
        const int code = ctx_.crypter.EncryptFile(
            archive_, names_.tempArchive, ctx_.job.currentFileName + ".tmp", container_,
            names_.tempContainer, ctx_.request.password, &ctx_.crypterProgress);
        return TellEncryptResult(ctx_.report, ctx_.crypter, code, names_.tempArchive);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::EncryptItemFile"});
        return false;
    }
}

}  // namespace operations
