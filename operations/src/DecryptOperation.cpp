// The decrypt operation: every container of the job back into its file. The
// container keeps its trailer throughout (the crypter stops before it) and is
// deleted only once the restored file lies durably under its name.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Checksum.h"
#include "engine/Crypter.h"
#include "operations/CryptDlg.h"
#include "operations/Naming.h"
#include "platform/File.h"
#include "platform/Folder.h"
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

}  // namespace

void CKorvaneCryptDlg::RollbackOrRecord() {
    // The trailer never leaves the container, so there is nothing to put
    // back and nothing to record for a later repair.
    RollbackCheckSum();
}

bool CKorvaneCryptDlg::PlaceRestoredFile(platform::File& extracted, const platform::Folder& folder,
                                         const std::string& extractedName,
                                         const std::string& restoredName, bool replace,
                                         platform::Failure* why) {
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

bool CKorvaneCryptDlg::HasRoomToUnpack(platform::File& archive, const std::string& archivePath,
                                       const std::string& restored) {
    // The size the archive declares is checked against the free room of the
    // restored file's volume, by the same whole-MB rule as every space check;
    // the unpacking itself stops at the declared size.
    const std::optional<std::uint64_t> declared = compressor.FirstEntrySize(archive, archivePath);
    if (!declared) {
        WriteLog("### Cannot read the archive of %s", restored.c_str(), nullptr, 0);
        if (compressor.lastFailure)  // the item's verdict shows it
            WriteLog(compressor.lastFailure->LogLine(), 2);
        return false;
    }
    const std::string drive = GetDefaultDrive(restored);
    if (drive.empty()) {
        WriteLog("### No known volume holds %s", restored.c_str(), nullptr, 0);
        return false;
    }
    if (const auto freeBytes = volumes_->FreeBytes(drive))
        lastFreeBytes_ = *freeBytes;
    else
        WriteLog("### Failed in  GetDiskFreeSpaceEx", 2);
    const auto required = static_cast<std::int64_t>(*declared >> 20);
    const auto freeMB = static_cast<std::int64_t>(lastFreeBytes_ >> 20);
    if (required < freeMB)
        return true;
    job.diskShortfallMB = required - freeMB;
    WriteLog("### Not enough room to unpack " + restored + " ( " +
                 std::to_string(job.diskShortfallMB) + " MB short )",
             0);
    return false;
}

// One container's way: the checks before it is opened, its verification
// on the held descriptor, the decryption, the unpacking under a temporary
// name, and the verdict with the container's deletion.
//
// From its first step the item works in folders it holds: the container's,
// the temporary folder and the restored name's. Every file it makes, reads,
// renames or removes is named within one of them, and the decrypted archive
// and the unpacked file are used through the descriptors that made them.
class CKorvaneCryptDlg::ItemDecryption {
  public:
    ItemDecryption(CKorvaneCryptDlg& dlg, const std::string& container)
        : dlg_(dlg),
          job_(dlg.job),
          container_(container),
          containerName_(platform::NamePart(container)),
          silent_(dlg.Silent()) {}
    // Closes the held container when the item ends, however it ends.
    // A deleted container's blocks are freed by that close: not waited for.
    ~ItemDecryption() { dlg_.laterCloses_.Close(std::move(dlg_.itemContainer_)); }
    ItemDecryption(const ItemDecryption&) = delete;
    ItemDecryption& operator=(const ItemDecryption&) = delete;

    ItemOutcome Run();

  private:
    // What the unpacking came to.
    struct Unpacking {
        bool unpacked = false;
        bool declined = false;  // the answer names a file the job uses
    };

    ItemOutcome CheckPlace();
    ItemOutcome CheckSize();
    ItemOutcome CheckFormat();
    ItemOutcome Verify();
    ItemOutcome Decrypt();
    ItemOutcome CheckRestoredName();
    Unpacking Unpack();
    Unpacking Extract(const std::string& extracting, bool replace);
    ItemOutcome Verdict(const Unpacking& unpacking);
    void DeleteContainer();
    void InsertRow();

    CKorvaneCryptDlg& dlg_;
    JobState& job_;
    const std::string& container_;
    const std::string containerName_;
    const bool silent_;
    bool room_ = false;
    std::string tempFolder_;
    platform::FileInfo info_;  // the held container's
    // The folders the item holds, and what the decryption made.
    platform::Folder folder_;    // the container's own
    platform::Folder tempHeld_;  // where the decrypted file goes when there is no room
    engine::DecryptedFile decrypted_;
    std::string decryptedPath_;
    std::string restored_;
};

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemDecryption::Run() {
    for (auto step :
         {&ItemDecryption::CheckPlace, &ItemDecryption::CheckSize, &ItemDecryption::CheckFormat,
          &ItemDecryption::Verify, &ItemDecryption::Decrypt, &ItemDecryption::CheckRestoredName}) {
        if (const ItemOutcome outcome = (this->*step)(); outcome != ItemOutcome::GoOn)
            return outcome;
    }
    return Verdict(Unpack());
}

void CKorvaneCryptDlg::ItemDecryption::InsertRow() {
    if (!silent_)
        dlg_.view_->InsertRowAtTop(container_);
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemDecryption::CheckPlace() {
    // The item's first open: the container's folder, held from here to the
    // item's end.
    platform::Failure why;
    folder_ = dlg_.HoldItemFolder(container_, &why);
    if (!folder_.IsOpen()) {
        WriteLog("### Failed to reach the folder of %s; the container is not decrypted",
                 container_.c_str(), nullptr, 0);
        InsertRow();
        dlg_.RefuseItem(container_, Refusal::Failed, ItemStart::Report);
        dlg_.LogFailureReason(why);
        return ItemOutcome::Failed;
    }
    // A link is not decrypted through: the restored file would land beside
    // the link and only the link would be deleted.
    const std::optional<platform::FileInfo> entry = folder_.InfoOf(containerName_);
    if (entry && entry->symlink) {
        InsertRow();
        dlg_.RefuseLinkItem(container_);
        return ItemOutcome::Refused;
    }
    // A privileged job on another user's container works in that user's
    // folders as that user (the restored file is theirs, and nothing is
    // done there that they could not do).
    folder_.ActAs(platform::FileSystemUser::OwnerOfEntry(folder_, containerName_));
    const std::string drive = dlg_.GetDefaultDrive(container_);
    if (drive.empty()) {
        // No space rule can speak for a volume that is not known.
        WriteLog("### No known volume holds %s; the container is not decrypted", container_.c_str(),
                 nullptr, 0);
        InsertRow();
        dlg_.RefuseItem(container_, Refusal::Failed, ItemStart::Report);
        return ItemOutcome::Failed;
    }
    job_.finalizing = true;
    room_ = dlg_.IsDriveHaveRequiredSpace(drive, container_, 3);
    if (!room_) {
        dlg_.ChooseTemporaryFolder(container_, tempFolder_, &tempHeld_);
        if (!tempHeld_.IsOpen())
            tempHeld_ = platform::Folder::OpenResolved(tempFolder_, std::nullopt, &why);
        if (!tempHeld_.IsOpen()) {
            job_.finalizing = false;
            InsertRow();
            dlg_.RefuseItem(container_, Refusal::Failed, ItemStart::Report);
            dlg_.LogFailureReason(why);
            return ItemOutcome::Failed;
        }
    }
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemDecryption::CheckSize() {
    const int sizeCheck = dlg_.CheckItemSize(container_);
    InsertRow();
    if (dlg_.RefuseForSize(container_, sizeCheck))
        return ItemOutcome::Refused;
    if (sizeCheck != kItemSizeAccessDenied)
        return ItemOutcome::GoOn;
    dlg_.view_->SetRowText(1, GetAppString("IDS_ACCESS_LIST_DENIED"));
    job_.finalizing = false;
    return ItemOutcome::EndJob;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemDecryption::CheckFormat() {
    if (silent_) {
        dlg_.SendMessage2UI(container_, StatusCode::ItemStarted, 1);
        dlg_.SendMessage2UI(container_, StatusCode::DecryptBegins, 1);
    }
    dlg_.ShowRowText(GetAppString("IDS_STRING_INITIALIZIING"));
    platform::File read;
    const int magic = IsFileAlreadyEncrypted(folder_, containerName_, container_, &read);
    if (magic == engine::kMagicCurrent)
        return ItemOutcome::GoOn;
    dlg_.RefuseItem(container_,
                    magic == engine::kMagicOlder ? Refusal::OldFormat : Refusal::NotContainer,
                    ItemStart::AlreadyReported);
    // A container that could not be opened or read is refused as before;
    // the reason says it was never looked at.
    if (read.LastError())
        dlg_.LogFailureReason(platform::SystemFailure(read.IsOpen() ? "reading" : "opening",
                                                      container_, read.LastError()));
    return ItemOutcome::Refused;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemDecryption::Verify() {
    dlg_.PassWorkerGate();
    // From here on the container is this descriptor: its checks, its mode
    // and its deletion never go by name alone. Read only: the trailer stays
    // in place, so a read-only container decrypts like any other.
    platform::Failure why;
    dlg_.itemContainer_ = folder_.Open(containerName_, platform::OpenMode::ReadNoFollow, &why);
    const std::optional<platform::FileInfo> info = dlg_.itemContainer_.Info();
    const int verified =
        info ? VerifyAndRemoveCheckSum(dlg_.crypter, container_, dlg_.itemContainer_)
             : engine::kVerifyCannotOpen;
    job_.finalizing = false;
    if (verified == engine::kVerifyMismatchNotRestored) {
        // Recorded in window mode as well: the record is what lets the
        // container be repaired later.
        AddFileInfoToINI(container_, dlg_.crypter.trailerChecksum);
        dlg_.RefuseItem(container_, Refusal::RebootRequired, ItemStart::AlreadyReported);
        return ItemOutcome::Refused;
    }
    if (verified == engine::kVerifyCannotOpen) {
        // A container that cannot be opened or read was not changed by
        // anyone: the item fails, saying why.
        WriteLog("### Failed to read the container [File: %s]", container_.c_str(), nullptr, 0);
        dlg_.RefuseItem(container_, Refusal::Failed, ItemStart::AlreadyReported);
        dlg_.LogFailureReason(info ? dlg_.VerifyFailure(verified, container_)
                                   : std::optional<platform::Failure>(why));
        return ItemOutcome::Refused;
    }
    if (verified != engine::kVerifyOk) {
        dlg_.LogFailureReason(dlg_.VerifyFailure(verified, container_));
        dlg_.RefuseItem(container_, Refusal::ModifiedExternally, ItemStart::AlreadyReported);
        return ItemOutcome::Refused;
    }
    info_ = *info;
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemDecryption::Decrypt() {
    if (silent_)
        dlg_.SendMessage2UI(std::string(), StatusCode::DecryptProgress, 0);
    job_.workingContainer = container_;

    dlg_.PassWorkerGate();
    const engine::DecryptPlaces places{&folder_, room_ ? nullptr : &tempHeld_};
    if (!dlg_.DecryptHeldItem(dlg_.itemContainer_, container_, places, decrypted_))
        return ItemOutcome::Failed;
    decryptedPath_ = job_.decryptedTempPath;
    // The crypter made it exclusively and hands it over still open.
    if (const std::optional<platform::FileInfo> made = decrypted_.file.Info())
        dlg_.createdFiles_.Track(decrypted_.folder, decrypted_.name, decryptedPath_,
                                 made->identity);
    if (IsFileValidForDecompress(decryptedPath_))
        return ItemOutcome::GoOn;
    // The decrypted file is the result itself; the container stays.
    dlg_.createdFiles_.Forget(decryptedPath_);
    dlg_.ShowRowText(GetAppString("IDS_FILE_DECRYPTED"));
    dlg_.SuspendTickerSettled();
    if (silent_)
        dlg_.SendMessage2UI(container_, StatusCode::Decrypted, 1);
    return ItemOutcome::Succeeded;
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemDecryption::CheckRestoredName() {
    // The restored name comes from the crypter: beside the container even
    // when the decrypted file went to the temporary folder.
    restored_ = dlg_.crypter.restoredPath;
    if (restored_.empty() || restored_ == decryptedPath_ || !decrypted_.restoredFolder.IsOpen()) {
        WriteLog(
            "### faild to create output file path and extracted file path "
            "CKorvaneCryptDlg::DecryptOperation",
            0);
        decrypted_.file = platform::File();
        dlg_.RemoveLeftover(decryptedPath_);
        job_.decryptedTempPath.clear();
        dlg_.RollbackOrRecord();
        return ItemOutcome::EndJob;
    }
    if (job_.stopRequested.load()) {
        dlg_.RollbackOrRecord();
        return ItemOutcome::Stopped;
    }
    return ItemOutcome::GoOn;
}

CKorvaneCryptDlg::ItemDecryption::Unpacking CKorvaneCryptDlg::ItemDecryption::Unpack() {
    if (!silent_)
        dlg_.view_->SetRowText(0, " " + container_);
    dlg_.ResumeTicker();
    job_.currentFilePath = decryptedPath_;
    dlg_.view_->StartProgressTimer(kTickerPeriodMs);
    dlg_.LogItemStart();

    dlg_.PassWorkerGate();
    // Unpacked under a free temporary name and renamed once complete, so the
    // restored name never holds a partial file. A name the user or the job
    // owner chose may replace the file there.
    const bool replace = dlg_.outputQuestionAsked_ && !dlg_.crypter.saveAsPath.empty() &&
                         restored_ == dlg_.crypter.saveAsPath;
    const auto extracting = FreeTemporaryName(
        decrypted_.restoredFolder, decrypted_.restoredName + kExtractSuffix, kExtractSuffix);
    // The name in the held folder is asked too: it must not hold the container.
    const std::optional<platform::FileInfo> there =
        decrypted_.restoredFolder.InfoOf(decrypted_.restoredName);
    const bool holdsContainer = there && there->identity == info_.identity;
    if (replace && (holdsContainer || dlg_.ReachesJobFile(restored_, {decryptedPath_}))) {
        WriteLog("### The answer %s names a file the job uses; not used", restored_.c_str(),
                 nullptr, 2);
        return Unpacking{false, true};
    }
    if (!extracting || !dlg_.HasRoomToUnpack(decrypted_.file, decryptedPath_, restored_))
        return Unpacking{};
    return Extract(*extracting, replace);
}

CKorvaneCryptDlg::ItemDecryption::Unpacking CKorvaneCryptDlg::ItemDecryption::Extract(
    const std::string& extracting, bool replace) {
    CKorvaneCompressor& compressor = dlg_.compressor;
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
        dlg_.createdFiles_.Track(folder, extracting, extractingPath, made->identity);
    platform::Failure placeFailure;
    if (unpacked && !job_.stopRequested.load() &&
        !PlaceRestoredFile(extracted, folder, extracting, decrypted_.restoredName, replace,
                           &placeFailure)) {
        WriteLog("### Failed to put the restored file into place [File: %s]", restored_.c_str(),
                 nullptr, 0);
        if (!placeFailure.operation.empty())
            dlg_.LogFailureReason(placeFailure);
        unpacked = false;
    }
    extracted = platform::File();
    // Stopped after the unpacking: the restored file is not kept.
    if (unpacked && job_.stopRequested.load())
        unpacked = false;
    if (unpacked)
        dlg_.createdFiles_.Forget(extractingPath);  // it is the restored file now
    dlg_.RemoveLeftover(extractingPath);
    return Unpacking{unpacked, false};
}

void CKorvaneCryptDlg::ItemDecryption::DeleteContainer() {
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
            dlg_.LogFailureReason(why);
        return;
    }
    // The restored file is complete and stays; the container stays too.
    WriteLog("### The container could not be deleted; the restored file is kept [File: %s]",
             container_.c_str(), nullptr, 0);
    dlg_.LogFailureReason(why);
}

CKorvaneCryptDlg::ItemOutcome CKorvaneCryptDlg::ItemDecryption::Verdict(
    const Unpacking& unpacking) {
    std::string closing = GetAppString("IDS_FILE_DECRYPTED");
    StatusCode outcome = StatusCode::Decrypted;
    if (unpacking.unpacked) {
        job_.filesProcessed.fetch_add(1);
        DeleteContainer();
    } else {
        // The container stays, with its trailer; the restored file is either
        // complete under its name or not there at all.
        dlg_.RollbackOrRecord();
        outcome = StatusCode::Cancelled;
        if (job_.stopRequested.load()) {
            closing = GetAppString("IDS_STRING_ABORTED");
        } else if (unpacking.declined) {
            closing = GetAppString("IDS_OPERATION_CANCELLED");
        } else {
            closing = GetAppString("IDS_FAILED_STRING");
            outcome = StatusCode::ItemFailed;
            WriteLog("### Unpacking Failed [File: %s]", container_.c_str(), nullptr, 0);
            dlg_.ShowFailureReason(dlg_.compressor.lastFailure);  // the compressor logged it
        }
    }
    decrypted_.file = platform::File();
    dlg_.RemoveLeftover(decryptedPath_);
    job_.decryptedTempPath.clear();

    job_.currentFilePath = restored_;
    // Timer and ticker stop first: a late tick must not put a percentage
    // over the closing text.
    dlg_.view_->StopProgressTimer();
    dlg_.SuspendTickerSettled();
    // The next item's unpacking must not start from this one's figures.
    dlg_.compressor.archiveCounters.ResetProgress();
    dlg_.ShowRowText(closing);
    if (silent_)
        dlg_.SendMessage2UI(container_, outcome, 1);
    dlg_.LogItemEnd();
    return unpacking.unpacked ? ItemOutcome::Succeeded : ItemOutcome::Failed;
}

bool CKorvaneCryptDlg::DecryptOperation() {
    bool result = false;  // the verdict of the last container that reached decryption
    try {
        sizeFailure_.reset();
        if (!JobHasRoom())
            return false;
        job.operationActive = true;

        const std::vector<std::string> items = job.jobItems;
        for (const std::string& container : items) {
            if (job.stopRequested.load() || !PassWorkerGate())
                return false;
            if (const auto missing = platform::EntryMissing(container)) {
                WriteLog(missing->LogLine(), 2);  // gone before its turn
                continue;
            }
            const ItemOutcome outcome = ItemDecryption(*this, container).Run();
            if (outcome == ItemOutcome::EndJob)
                return false;
            TakeVerdict(outcome, result);
            if (outcome == ItemOutcome::Stopped)
                break;
            // A refused container must not leave Stop refused for the next one.
            job.finalizing = false;
            job.itemsHandled.fetch_add(1);
        }
        job.jobItems.clear();
        return result;
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::DecryptOperation"});
        job.jobItems.clear();
        return result;
    }
}

namespace {

// The row text of a failed DecryptFile.
const char* DecryptFailureKey(int code, bool cancelled) {
    if (cancelled)
        return "IDS_STRING_ABORTED";
    switch (code) {
        case engine::kDecryptNoOutput:
            return "IDS_OPERATION_CANCELLED";
        case engine::kDecryptInvalidContainer:
            return "IDS_STRING_FILE_INVALID";
        case engine::kDecryptWrongPassword:
            return "IDS_PASSWORD_MISMATCH";
        case engine::kDecryptVersionMismatch:
            return "IDS_CRYPT_VERSION_MISMATCH";
        default:
            return "IDS_FAILED_STRING";
    }
}

}  // namespace

bool CKorvaneCryptDlg::DecryptItemFile(const std::string& container,
                                       const std::string& redirectFolder, bool redirect) {
    try {
        WriteLog("%s: %s", GetString("IDS_DECRYPTIG_FILE").c_str(), container.c_str(), 2);
        outputQuestionAsked_ = false;
        // The same path string VerifyAndRemoveCheckSum was given, so the
        // crypter reads only up to the trailer.
        const int code =
            crypter.DecryptFile(container, DecryptPlacementBase(container), redirectFolder,
                                redirect, request_.password, &gatedProgress_);
        return DecryptResult(code, container);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::DecryptItemFile"});
        return false;
    }
}

bool CKorvaneCryptDlg::DecryptHeldItem(platform::File& held, const std::string& container,
                                       const engine::DecryptPlaces& places,
                                       engine::DecryptedFile& decrypted) {
    try {
        WriteLog("%s: %s", GetString("IDS_DECRYPTIG_FILE").c_str(), container.c_str(), 2);
        outputQuestionAsked_ = false;
        const int code = crypter.DecryptFile(held, container, places, request_.password,
                                             &gatedProgress_, decrypted);
        return DecryptResult(code, container);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::DecryptItemFile"});
        return false;
    }
}

bool CKorvaneCryptDlg::DecryptResult(int code, const std::string& container) {
    // A failed DecryptFile has removed its own partial output; its
    // outputPath may then name a file it never wrote.
    job.decryptedTempPath = code == engine::kDecryptOk ? crypter.outputPath : std::string();
    if (code != engine::kDecryptOk) {
        const char* key = DecryptFailureKey(code, crypter.cancelRequested.load());
        RollbackOrRecord();
        if (Silent()) {
            // A declined answer to the save-as question is a cancellation.
            if (code == engine::kDecryptNoOutput && outputQuestionAsked_ &&
                crypter.saveAsPath.empty())
                SendMessage2UI(container, StatusCode::Cancelled, 1);
            else
                SendStatustoUI(code, container);
        } else {
            view_->SetRowText(1, GetAppString(key));
        }
        WriteLog("### %s [File: %s]", GetString(key).c_str(), container.c_str(), 2);
        LogFailureReason(crypter.lastFailure);
        return false;
    }
    WriteLog("Decryption Finished", 2);
    ShowRowText(GetAppString(request_.operation == kOperationEncrypt ? "IDS_FILE_ENCRYPTED"
                                                                     : "IDS_FILE_DECRYPTED"));
    return true;
}

}  // namespace operations
