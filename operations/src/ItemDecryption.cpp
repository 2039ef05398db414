// A container back into its file, a step per function. The container keeps
// its trailer throughout (the crypter stops before it) and is deleted only
// once the restored file lies durably under its name.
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

namespace {

constexpr char kExtractSuffix[] = ".restoring";

// `name` in the folder of `path`, as text.
std::string BesidePath(const std::string& path, const std::string& name) {
    return platform::FolderPrefix(path) + name;
}

// Puts the extracted file (`extracted`, still open, named `extractedName` in
// `folder`) durably under `restoredName` in the same folder; false unless
// that file lies there afterwards (*why, when given, says which call failed).
bool PlaceRestoredFile(platform::File& extracted, const platform::Folder& folder,
                       const std::string& extractedName, const std::string& restoredName,
                       bool replace, platform::Failure* why) {
    // The extracted file is flushed (through its own descriptor) before it
    // takes the restored name, and the name is flushed with its folder before
    // the container may go; all of it within the folder held.
    const std::optional<platform::FileInfo> made = extracted.Info();
    if (!made || !extracted.Sync()) {
        if (why != nullptr)
            *why = platform::SystemFailure("flushing", folder.PathOf(extractedName),
                                           extracted.LastError());
        return false;
    }
    const bool renamed = replace ? folder.RenameReplace(extractedName, folder, restoredName, why)
                                 : folder.RenameNoReplace(extractedName, folder, restoredName, why);
    if (!renamed || !folder.Sync(why))
        return false;
    const std::optional<platform::FileInfo> there = folder.InfoOf(restoredName);
    return there && there->identity == made->identity;
}

}  // namespace

ItemDecryption::ItemDecryption(const ItemContext& context, const std::string& container)
    : ctx_(context),
      container_(container),
      containerName_(platform::NamePart(container)),
      progress_(context.crypterProgress) {}

ItemDecryption::~ItemDecryption() {
    ctx_.closer.Close(std::move(held_));
}

std::string ItemDecryption::AskingProgress::ResolveExistingOutput(
    const std::string& tentativePath) {
    asked = true;
    ExistingOutputResolver* resolver = job_.OutputResolver();
    return resolver != nullptr ? resolver->ResolveExistingOutput(tentativePath) : std::string();
}

ItemOutcome ItemDecryption::Run() {
    for (auto step :
         {&ItemDecryption::CheckPlace, &ItemDecryption::CheckSize, &ItemDecryption::CheckFormat,
          &ItemDecryption::Verify, &ItemDecryption::Decrypt, &ItemDecryption::CheckRestoredName}) {
        if (const ItemOutcome outcome = (this->*step)(); outcome != ItemOutcome::GoOn)
            return outcome;
    }
    return Verdict(Unpack());
}

void ItemDecryption::InsertRow() {
    ctx_.report.Tell(ItemEvent::ContainerOpened, container_);
}

ItemOutcome ItemDecryption::CheckPlace() {
    // The item's first open: the container's folder, held from here to the
    // item's end.
    platform::Failure why;
    folder_ = ctx_.places.HoldItemFolder(container_, &why);
    if (!folder_.IsOpen()) {
        WriteLog("### Failed to reach the folder of %s; the container is not decrypted",
                 container_.c_str(), nullptr, 0);
        InsertRow();
        ctx_.report.Refuse(container_, Refusal::Failed, ItemStart::Report);
        ctx_.report.LogFailureReason(why);
        return ItemOutcome::Failed;
    }
    // A link is not decrypted through: the restored file would land beside
    // the link and only the link would be deleted.
    const std::optional<platform::FileInfo> entry = folder_.InfoOf(containerName_);
    if (entry && entry->symlink) {
        InsertRow();
        ctx_.report.RefuseLinkItem(container_);
        return ItemOutcome::Refused;
    }
    // A privileged job on another user's container works in that user's
    // folders as that user (the restored file is theirs, and nothing is
    // done there that they could not do).
    folder_.ActAs(platform::FileSystemUser::OwnerOfEntry(folder_, containerName_));
    const std::string drive = ctx_.places.GetDefaultDrive(container_);
    if (drive.empty()) {
        // No space rule can speak for a volume that is not known.
        WriteLog("### No known volume holds %s; the container is not decrypted", container_.c_str(),
                 nullptr, 0);
        InsertRow();
        ctx_.report.Refuse(container_, Refusal::Failed, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    ctx_.job.finalizing = true;
    room_ = ctx_.places.IsDriveHaveRequiredSpace(drive, container_, 3);
    if (!room_) {
        ctx_.places.ChooseTemporaryFolder(container_, tempFolder_, &tempHeld_);
        if (!tempHeld_.IsOpen())
            tempHeld_ = platform::Folder::OpenResolved(tempFolder_, std::nullopt, &why);
        if (!tempHeld_.IsOpen()) {
            ctx_.job.finalizing = false;
            InsertRow();
            ctx_.report.Refuse(container_, Refusal::Failed, ItemStart::Report);
            ctx_.report.LogFailureReason(why);
            return ItemOutcome::Failed;
        }
    }
    return ItemOutcome::GoOn;
}

ItemOutcome ItemDecryption::CheckSize() {
    const int sizeCheck = ctx_.places.CheckItemSize(container_);
    InsertRow();
    if (ctx_.places.RefuseForSize(container_, sizeCheck))
        return ItemOutcome::Refused;
    if (sizeCheck != kItemSizeAccessDenied)
        return ItemOutcome::GoOn;
    ctx_.report.Tell(ItemEvent::DecryptSizeDenied, container_);
    ctx_.job.finalizing = false;
    return ItemOutcome::EndJob;
}

ItemOutcome ItemDecryption::CheckFormat() {
    ctx_.report.Tell(ItemEvent::DecryptBegins, container_);
    platform::File read;
    const int magic = IsFileAlreadyEncrypted(folder_, containerName_, container_, &read);
    if (magic == engine::kMagicCurrent)
        return ItemOutcome::GoOn;
    ctx_.report.Refuse(container_,
                       magic == engine::kMagicOlder ? Refusal::OldFormat : Refusal::NotContainer,
                       ItemStart::AlreadyReported);
    // A container that could not be opened or read is refused as before;
    // the reason says it was never looked at.
    if (read.LastError())
        ctx_.report.LogFailureReason(platform::SystemFailure(read.IsOpen() ? "reading" : "opening",
                                                             container_, read.LastError()));
    return ItemOutcome::Refused;
}

ItemOutcome ItemDecryption::Verify() {
    ctx_.gate.Pass();
    // From here on the container is this descriptor: its checks, its mode
    // and its deletion never go by name alone. Read only: the trailer stays
    // in place, so a read-only container decrypts like any other.
    platform::Failure why;
    held_ = folder_.Open(containerName_, platform::OpenMode::ReadNoFollow, &why);
    const std::optional<platform::FileInfo> info = held_.Info();
    const int verified =
        info ? VerifyAndRemoveCheckSum(ctx_.crypter, container_, held_) : engine::kVerifyCannotOpen;
    ctx_.job.finalizing = false;
    if (verified == engine::kVerifyMismatchNotRestored) {
        // Recorded in window mode as well: the record is what lets the
        // container be repaired later.
        AddFileInfoToINI(container_, ctx_.crypter.trailerChecksum);
        ctx_.report.Refuse(container_, Refusal::RebootRequired, ItemStart::AlreadyReported);
        return ItemOutcome::Refused;
    }
    if (verified == engine::kVerifyCannotOpen) {
        // A container that cannot be opened or read was not changed by
        // anyone: the item fails, saying why.
        WriteLog("### Failed to read the container [File: %s]", container_.c_str(), nullptr, 0);
        ctx_.report.Refuse(container_, Refusal::Failed, ItemStart::AlreadyReported);
        ctx_.report.LogFailureReason(info ? VerifyFailure(verified)
                                          : std::optional<platform::Failure>(why));
        return ItemOutcome::Refused;
    }
    if (verified != engine::kVerifyOk) {
        ctx_.report.LogFailureReason(VerifyFailure(verified));
        ctx_.report.Refuse(container_, Refusal::ModifiedExternally, ItemStart::AlreadyReported);
        return ItemOutcome::Refused;
    }
    info_ = *info;
    return ItemOutcome::GoOn;
}

ItemOutcome ItemDecryption::Decrypt() {
    ctx_.report.Tell(ItemEvent::DecryptStarted, container_);
    ctx_.job.workingContainer = container_;

    ctx_.gate.Pass();
    const engine::DecryptPlaces places{&folder_, room_ ? nullptr : &tempHeld_};
    WriteLog("%s: %s", GetString("IDS_DECRYPTIG_FILE").c_str(), container_.c_str(), 2);
    bool decrypted = false;
    try {
        progress_.asked = false;
        const int code = ctx_.crypter.DecryptFile(held_, container_, places, ctx_.request.password,
                                                  &progress_, decrypted_);
        decrypted = TellDecryptResult(ctx_.report, ctx_.places, ctx_.job, ctx_.crypter,
                                      progress_.asked, code, container_);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::DecryptItemFile"});
    }
    if (!decrypted)
        return ItemOutcome::Failed;
    decryptedPath_ = ctx_.job.decryptedTempPath;
    // The crypter made it exclusively and hands it over still open.
    if (const std::optional<platform::FileInfo> made = decrypted_.file.Info())
        ctx_.createdFiles.Track(decrypted_.folder, decrypted_.name, decryptedPath_, made->identity);
    if (IsFileValidForDecompress(decryptedPath_))
        return ItemOutcome::GoOn;
    // The decrypted file is the result itself; the container stays.
    ctx_.createdFiles.Forget(decryptedPath_);
    // Told once the ticker has settled: no late percentage follows it.
    ctx_.progress.SuspendTickerSettled();
    ctx_.report.Tell(ItemEvent::DecryptedAsIs, container_);
    return ItemOutcome::Succeeded;
}

ItemOutcome ItemDecryption::CheckRestoredName() {
    // The restored name comes from the crypter: beside the container even
    // when the decrypted file went to the temporary folder.
    restored_ = ctx_.crypter.restoredPath;
    if (restored_.empty() || restored_ == decryptedPath_ || !decrypted_.restoredFolder.IsOpen()) {
        WriteLog(
            "### faild to create output file path and extracted file path "
            "CKorvaneCryptDlg::DecryptOperation",
            0);
        decrypted_.file = platform::File();
        ctx_.RemoveLeftover(decryptedPath_);
        ctx_.job.decryptedTempPath.clear();
        ctx_.places.RollbackOrRecord();
        return ItemOutcome::EndJob;
    }
    if (ctx_.job.stopRequested.load()) {
        ctx_.places.RollbackOrRecord();
        return ItemOutcome::Stopped;
    }
    return ItemOutcome::GoOn;
}

ItemDecryption::Unpacking ItemDecryption::Unpack() {
    ctx_.report.Tell(ItemEvent::Unpacking, container_);
    ctx_.progress.ResumeTicker();
    ctx_.job.currentFilePath = decryptedPath_;
    ctx_.progress.StartProgressTimer();
    ctx_.progress.LogItemStart();

    ctx_.gate.Pass();
    // Unpacked under a free temporary name and renamed once complete, so the
    // restored name never holds a partial file. A name the user or the job
    // owner chose may replace the file there.
    const bool replace =
        progress_.asked && !ctx_.crypter.saveAsPath.empty() && restored_ == ctx_.crypter.saveAsPath;
    const auto extracting = FreeTemporaryName(
        decrypted_.restoredFolder, decrypted_.restoredName + kExtractSuffix, kExtractSuffix);
    // The name in the held folder is asked too: it must not hold the container.
    const std::optional<platform::FileInfo> there =
        decrypted_.restoredFolder.InfoOf(decrypted_.restoredName);
    const bool holdsContainer = there && there->identity == info_.identity;
    if (replace && (holdsContainer || ctx_.places.ReachesJobFile(restored_, {decryptedPath_}))) {
        WriteLog("### The answer %s names a file the job uses; not used", restored_.c_str(),
                 nullptr, 2);
        return Unpacking{false, true};
    }
    if (!extracting || !ctx_.places.HasRoomToUnpack(decrypted_.file, decryptedPath_, restored_))
        return Unpacking{};
    return Extract(*extracting, replace);
}

ItemDecryption::Unpacking ItemDecryption::Extract(const std::string& extracting, bool replace) {
    CKorvaneCompressor& compressor = ctx_.compressor;
    const platform::Folder& folder = decrypted_.restoredFolder;
    const std::string extractingPath = BesidePath(restored_, extracting);
    // No execute right the container's own file does not show.
    platform::File extracted;
    bool unpacked = compressor.ExtractArchive(decrypted_.file, decryptedPath_, folder, extracting,
                                              extracted, &info_.permissions);
    // Handed back open: the file unpacking made is the one it holds.
    const std::optional<platform::FileInfo> made =
        unpacked ? extracted.Info() : std::optional<platform::FileInfo>();
    if (made)
        ctx_.createdFiles.Track(folder, extracting, extractingPath, made->identity);
    platform::Failure placeFailure;
    if (unpacked && !ctx_.job.stopRequested.load() &&
        !PlaceRestoredFile(extracted, folder, extracting, decrypted_.restoredName, replace,
                           &placeFailure)) {
        WriteLog("### Failed to put the restored file into place [File: %s]", restored_.c_str(),
                 nullptr, 0);
        if (!placeFailure.operation.empty())
            ctx_.report.LogFailureReason(placeFailure);
        unpacked = false;
    }
    extracted = platform::File();
    // Stopped after the unpacking: the restored file is not kept.
    if (unpacked && ctx_.job.stopRequested.load())
        unpacked = false;
    if (unpacked)
        ctx_.createdFiles.Forget(extractingPath);  // it is the restored file now
    ctx_.RemoveLeftover(extractingPath);
    return Unpacking{unpacked, false};
}

void ItemDecryption::DeleteContainer() {
    // Only the container that was decrypted, checked and removed in the
    // folder held since the item began; no chmod first: deleting needs only
    // the folder.
    const std::optional<platform::FileInfo> there = folder_.InfoOf(containerName_);
    if (!there || there->identity != info_.identity) {
        WriteLog("### Container changed during decryption, kept [File: %s]", container_.c_str(),
                 nullptr, 0);
        return;
    }
    platform::Failure why;
    if (folder_.RemoveIfSame(containerName_, info_.identity, &why)) {
        // The container is gone; only its name might come back after a crash.
        if (!folder_.Sync(&why))
            ctx_.report.LogFailureReason(why);
        return;
    }
    // The restored file is complete and stays; the container stays too.
    WriteLog("### The container could not be deleted; the restored file is kept [File: %s]",
             container_.c_str(), nullptr, 0);
    ctx_.report.LogFailureReason(why);
}

ItemOutcome ItemDecryption::Verdict(const Unpacking& unpacking) {
    ItemEvent closing = ItemEvent::Restored;
    if (unpacking.unpacked) {
        ctx_.job.filesProcessed.fetch_add(1);
        DeleteContainer();
    } else {
        // The container stays, with its trailer; the restored file is either
        // complete under its name or not there at all.
        ctx_.places.RollbackOrRecord();
        if (ctx_.job.stopRequested.load()) {
            closing = ItemEvent::RestoreStopped;
        } else if (unpacking.declined) {
            closing = ItemEvent::RestoreDeclined;
        } else {
            closing = ItemEvent::UnpackFailed;
            WriteLog("### Unpacking Failed [File: %s]", container_.c_str(), nullptr, 0);
            ctx_.report.ShowFailureReason(ctx_.compressor.lastFailure);  // the compressor logged it
        }
    }
    decrypted_.file = platform::File();
    ctx_.RemoveLeftover(decryptedPath_);
    ctx_.job.decryptedTempPath.clear();

    ctx_.job.currentFilePath = restored_;
    // Timer and ticker stop first: a late tick must not put a percentage
    // over the closing text.
    ctx_.progress.StopProgressTimer();
    ctx_.progress.SuspendTickerSettled();
    // The next item's unpacking must not start from this one's figures.
    ctx_.compressor.archiveCounters.ResetProgress();
    ctx_.report.Tell(closing, container_);
    ctx_.progress.LogItemEnd();
    return unpacking.unpacked ? ItemOutcome::Succeeded : ItemOutcome::Failed;
}

std::optional<platform::Failure> ItemDecryption::VerifyFailure(int verified) const {
    switch (verified) {
        case engine::kVerifyOk:
            return std::nullopt;
        case engine::kVerifyEmpty:
            return platform::LibraryFailure("verifying", container_, "The container is empty");
        case engine::kVerifyMismatch:
        case engine::kVerifyMismatchNotRestored:
            return platform::LibraryFailure(
                "verifying", container_, "The checksum does not match: the container is damaged");
        default:
            if (held_.LastError())
                return platform::SystemFailure(held_.IsOpen() ? "reading" : "opening", container_,
                                               held_.LastError());
            return platform::LibraryFailure("verifying", container_,
                                            "The checksum trailer cannot be read");
    }
}

}  // namespace operations
