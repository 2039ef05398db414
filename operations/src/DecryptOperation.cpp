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
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

namespace {

constexpr char kExtractSuffix[] = ".restoring";

bool SyncFile(const std::string& path, platform::Failure* why) {
    platform::File file = platform::File::Open(path, platform::OpenMode::ReadNoFollow);
    if (file.IsOpen() && file.Sync())
        return true;
    if (why != nullptr)
        *why = platform::SystemFailure("flushing", path, file.LastError());
    return false;
}

// Closes the held container when an item ends, however it ends.
class ItemContainerScope {
  public:
    explicit ItemContainerScope(platform::File& file) : file_(file) {}
    ~ItemContainerScope() { file_.Close(); }
    ItemContainerScope(const ItemContainerScope&) = delete;
    ItemContainerScope& operator=(const ItemContainerScope&) = delete;

  private:
    platform::File& file_;
};

}  // namespace

void CKorvaneCryptDlg::RollbackOrRecord() {
    if (RollbackCheckSum())
        return;
    AddFileInfoToINI(job.selectedPath, crypter.trailerChecksum);
    if (Silent())
        SendMessage2UI(job.selectedPath, StatusCode::RebootRequired, 1);
    else
        view_->SetRowText(1, GetAppString("IDS_SYSTEM_REBOOT_REQUIRED"));
}

bool CKorvaneCryptDlg::PlaceRestoredFile(const std::string& extracted, const std::string& restored,
                                         bool replace, const platform::FileIdentity& identity,
                                         platform::Failure* why) {
    // The extracted file is flushed before it takes the restored name, and the
    // name is flushed with its folder before the container may go.
    if (!platform::IsDirectory(extracted) && !SyncFile(extracted, why))
        return false;
    const bool renamed = replace ? platform::RenameReplace(extracted, restored, why)
                                 : platform::RenameNoReplace(extracted, restored, why);
    if (!renamed || !platform::SyncParentFolder(restored, why))
        return false;
    const std::optional<platform::FileInfo> there = platform::InfoOf(restored);
    return there && there->identity == identity;
}

bool CKorvaneCryptDlg::HasRoomToUnpack(const std::string& archive, const std::string& restored) {
    // The size the archive declares is checked against the free room of the
    // restored file's volume, by the same whole-MB rule as every space check;
    // the unpacking itself stops at the declared size.
    const std::optional<std::uint64_t> declared = compressor.FirstEntrySize(archive);
    if (!declared) {
        WriteLog("### Cannot read the archive of %s", restored.c_str(), nullptr, 0);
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

bool CKorvaneCryptDlg::DecryptOperation() {
    bool result = false;  // the verdict of the last container that reached decryption
    try {
        const bool silent = Silent();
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

            auto itemDone = [this] {
                // A refused container must not leave Stop refused for the next one.
                job.finalizing = false;
                job.itemsHandled.fetch_add(1);
            };
            ItemContainerScope containerScope(itemContainer_);

            // A link is not decrypted through: the restored file would land
            // beside the link and only the link would be deleted.
            if (platform::IsSymlink(container)) {
                if (!silent)
                    view_->InsertRowAtTop(container);
                RefuseLinkItem(container);
                itemDone();
                continue;
            }

            const std::string drive = GetDefaultDrive(container);
            if (drive.empty()) {
                // No space rule can speak for a volume that is not known.
                WriteLog("### No known volume holds %s; the container is not decrypted",
                         container.c_str(), nullptr, 0);
                if (!silent)
                    view_->InsertRowAtTop(container);
                if (silent) {
                    SendMessage2UI(container, StatusCode::ItemStarted, 1);
                    SendMessage2UI(container, StatusCode::ItemFailed, 1);
                }
                ShowRowText(GetAppString("IDS_FAILED_STRING"));
                result = false;
                itemDone();
                continue;
            }
            job.finalizing = true;
            const bool room = IsDriveHaveRequiredSpace(drive, container, 3);
            std::string tempFolder;
            if (!room)
                GetSystemTempPath(container, tempFolder);

            const int sizeCheck = CheckItemSize(container);
            if (!silent)
                view_->InsertRowAtTop(container);
            if (sizeCheck == kItemSizeOverLimit) {
                if (silent) {
                    SendMessage2UI(container, StatusCode::ItemStarted, 1);
                    SendMessage2UI(GetString("IDS_FILE_STATUS_DECRYPTING") + " 0% ",
                                   StatusCode::DecryptProgress, 0);
                    SendMessage2UI(container, StatusCode::SizeLimit, 1);
                }
                ShowRowText(GetAppString("IDS_FILE_SIZE_LIMIT_EXCEDED"));
                itemDone();
                continue;
            }
            if (sizeCheck == kItemSizeZero) {
                if (silent) {
                    SendMessage2UI(container, StatusCode::ItemStarted, 1);
                    SendMessage2UI(container, StatusCode::SizeZero, 1);
                }
                ShowRowText(GetAppString("IDS_FILE_SIZE_ZERO_KB"));
                itemDone();
                continue;
            }
            if (sizeCheck == kItemSizeAccessDenied) {
                if (silent) {
                    SendMessage2UI(container, StatusCode::ItemStarted, 1);
                    SendMessage2UI(container, StatusCode::AccessDenied, 1);
                    itemDone();
                    continue;
                }
                view_->SetRowText(1, GetAppString("IDS_ACCESS_LIST_DENIED"));
                job.finalizing = false;
                return false;
            }
            if (silent) {
                SendMessage2UI(container, StatusCode::ItemStarted, 1);
                SendMessage2UI(container, StatusCode::DecryptBegins, 1);
            }
            ShowRowText(GetAppString("IDS_STRING_INITIALIZIING"));

            const int magic = IsFileAlreadyEncrypted(container);
            if (magic == engine::kMagicOlder) {
                if (silent)
                    SendMessage2UI(container, StatusCode::OldFormat, 1);
                ShowRowText(GetAppString("IDS_FILE_OLD_ENCRYPTED"));
                itemDone();
                continue;
            }
            if (magic != engine::kMagicCurrent) {
                if (silent)
                    SendMessage2UI(container, StatusCode::NotContainer, 1);
                ShowRowText(GetAppString("IDS_STRING_FILE_INVALID"));
                itemDone();
                continue;
            }

            PassWorkerGate();
            // From here on the container is this descriptor: its checks, its
            // mode and its deletion never go by name alone.
            itemContainer_ = platform::File::Open(container, platform::OpenMode::ReadWriteNoFollow);
            const std::optional<platform::FileInfo> containerInfo = itemContainer_.Info();
            const int verified = containerInfo
                                     ? VerifyAndRemoveCheckSum(crypter, container, itemContainer_)
                                     : engine::kVerifyCannotOpen;
            job.finalizing = false;
            if (verified == engine::kVerifyMismatchNotRestored) {
                // Recorded in window mode as well: the record is what lets the
                // container be repaired later.
                AddFileInfoToINI(container, crypter.trailerChecksum);
                if (silent)
                    SendMessage2UI(container, StatusCode::RebootRequired, 1);
                ShowRowText(GetAppString("IDS_SYSTEM_REBOOT_REQUIRED"));
                itemDone();
                continue;
            }
            if (verified != engine::kVerifyOk) {
                LogFailureReason(VerifyFailure(verified, container));
                if (silent)
                    SendMessage2UI(container, StatusCode::ModifiedExternally, 1);
                ShowRowText(GetAppString("IDS_FILE_MODIFIED_BY_EXTERNAL"));
                itemDone();
                continue;
            }

            if (silent)
                SendMessage2UI(std::string(), StatusCode::DecryptProgress, 0);
            job.selectedPath = container;

            PassWorkerGate();
            const bool ok = DecryptItemFile(container, room ? container : tempFolder, !room);
            result = ok;
            if (!ok) {
                itemDone();
                continue;
            }

            const std::string decrypted = job.decryptedTempPath;
            // The crypter made it exclusively and has just closed it.
            createdFiles_.TrackEntry(decrypted);
            if (!IsFileValidForDecompress(decrypted)) {
                // The decrypted file is the result itself; the container stays.
                createdFiles_.Forget(decrypted);
                ShowRowText(GetAppString("IDS_FILE_DECRYPTED"));
                SuspendTickerSettled();
                if (silent)
                    SendMessage2UI(job.sourcePathBuf, StatusCode::Decrypted, 1);
                itemDone();
                continue;
            }

            // The restored name comes from the crypter: beside the container
            // even when the decrypted file went to the temporary folder.
            const std::string restored = crypter.restoredPath;
            if (restored.empty() || restored == decrypted) {
                WriteLog(
                    "### faild to create output file path and extracted file path "
                    "CKorvaneCryptDlg::DecryptOperation",
                    0);
                RemoveLeftover(decrypted);
                job.decryptedTempPath.clear();
                RollbackOrRecord();
                return false;
            }
            if (job.stopRequested.load()) {
                RollbackOrRecord();
                result = false;
                break;
            }

            std::string closing = GetAppString("IDS_FILE_DECRYPTED");
            if (!silent)
                view_->SetRowText(0, " " + container);
            ResumeTicker();
            job.currentFilePath = decrypted;
            view_->StartProgressTimer(kTickerPeriodMs);
            LogItemStart();

            PassWorkerGate();
            // Unpacked under a free temporary name and renamed once complete,
            // so the restored name never holds a partial file.
            bool unpacked = false;
            bool declined = false;
            // A name the user or the job owner chose may replace the file there.
            const bool replace = outputQuestionAsked_ && !crypter.saveAsPath.empty() &&
                                 restored == crypter.saveAsPath;
            const auto extracting = FreeTemporaryName(restored + kExtractSuffix, kExtractSuffix);
            if (replace && ReachesJobFile(restored, {decrypted})) {
                WriteLog("### The answer %s names a file the job uses; not used", restored.c_str(),
                         nullptr, 2);
                declined = true;
            } else if (extracting && HasRoomToUnpack(decrypted, restored)) {
                // No execute bit the container's own file does not show.
                const unsigned ceiling = 0666 | (containerInfo->permissions & 0111);
                unpacked = compressor.ExtractArchive(decrypted, *extracting, ceiling);
                if (unpacked && compressor.lastOutputIdentity)
                    createdFiles_.Track(*extracting, *compressor.lastOutputIdentity);
                platform::Failure placeFailure;
                if (unpacked && !job.stopRequested.load() &&
                    !PlaceRestoredFile(
                        *extracting, restored, replace,
                        compressor.lastOutputIdentity.value_or(platform::FileIdentity{}),
                        &placeFailure)) {
                    WriteLog("### Failed to put the restored file into place [File: %s]",
                             restored.c_str(), nullptr, 0);
                    if (!placeFailure.operation.empty())
                        LogFailureReason(placeFailure);
                    unpacked = false;
                }
                if (unpacked && job.stopRequested.load()) {
                    // Stopped after the unpacking: the restored file is not kept.
                    unpacked = false;
                }
                if (unpacked)
                    createdFiles_.Forget(*extracting);  // it is the restored file now
                RemoveLeftover(*extracting);
            }

            StatusCode outcome = StatusCode::Decrypted;
            if (unpacked) {
                job.filesProcessed.fetch_add(1);
                // No chmod first; and only the container that was decrypted.
                if (platform::RemoveFileIfSame(container, containerInfo->identity))
                    platform::SyncParentFolder(container);
                else
                    WriteLog("### Container changed during decryption, kept [File: %s]",
                             container.c_str(), nullptr, 0);
            } else {
                // The container stays, with its trailer; the restored file is
                // either complete under its name or not there at all.
                RollbackOrRecord();
                result = false;
                if (job.stopRequested.load()) {
                    closing = GetAppString("IDS_STRING_ABORTED");
                    outcome = StatusCode::Cancelled;
                } else if (declined) {
                    closing = GetAppString("IDS_OPERATION_CANCELLED");
                    outcome = StatusCode::Cancelled;
                } else {
                    closing = GetAppString("IDS_FAILED_STRING");
                    outcome = StatusCode::ItemFailed;
                    WriteLog("### Unpacking Failed [File: %s]", job.sourcePathBuf.c_str(), nullptr,
                             0);
                    ShowFailureReason(compressor.lastFailure);  // the compressor logged it
                }
            }
            RemoveLeftover(decrypted);
            job.decryptedTempPath.clear();

            job.currentFilePath = restored;
            // Timer and ticker stop first: a late tick must not put a
            // percentage over the closing text.
            view_->StopProgressTimer();
            SuspendTickerSettled();
            // The next item's unpacking must not start from this one's figures.
            compressor.archiveCounters.ResetProgress();
            ShowRowText(closing);
            if (silent)
                SendMessage2UI(job.sourcePathBuf, outcome, 1);
            LogItemEnd();
            itemDone();
        }
        job.jobItems.clear();
        return result;
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::DecryptOperation"});
        job.jobItems.clear();
        return result;
    }
}

bool CKorvaneCryptDlg::DecryptItemFile(const std::string& container,
                                       const std::string& redirectFolder, bool redirect) {
    try {
        job.sourcePathBuf = container;
        job.containerPathBuf = DecryptPlacementBase(container);
        const std::string password = support::App().password;
        WriteLog("%s: %s", GetString("IDS_DECRYPTIG_FILE").c_str(), job.sourcePathBuf.c_str(), 2);
        outputQuestionAsked_ = false;
        // The same path string VerifyAndRemoveCheckSum was given, so the
        // crypter reads only up to the trailer.
        const int code = crypter.DecryptFile(job.sourcePathBuf, job.containerPathBuf,
                                             redirectFolder, redirect, password, &gatedProgress_);
        // A failed DecryptFile has removed its own partial output; its
        // outputPath may then name a file it never wrote.
        job.decryptedTempPath = code == engine::kDecryptOk ? crypter.outputPath : std::string();
        if (code != engine::kDecryptOk) {
            const char* key = "IDS_FAILED_STRING";
            switch (code) {
                case engine::kDecryptNoOutput:
                    key = "IDS_OPERATION_CANCELLED";
                    break;
                case engine::kDecryptInvalidContainer:
                    key = "IDS_STRING_FILE_INVALID";
                    break;
                case engine::kDecryptWrongPassword:
                    key = "IDS_PASSWORD_MISMATCH";
                    break;
                case engine::kDecryptVersionMismatch:
                    key = "IDS_CRYPT_VERSION_MISMATCH";
                    break;
                default:
                    break;
            }
            if (crypter.cancelRequested.load())
                key = "IDS_STRING_ABORTED";
            RollbackOrRecord();
            if (Silent()) {
                // A declined answer to the save-as question is a cancellation.
                if (code == engine::kDecryptNoOutput && outputQuestionAsked_ &&
                    crypter.saveAsPath.empty())
                    SendMessage2UI(job.sourcePathBuf, StatusCode::Cancelled, 1);
                else
                    SendStatustoUI(code, job.sourcePathBuf);
            } else {
                view_->SetRowText(1, GetAppString(key));
            }
            WriteLog("### %s [File: %s]", GetString(key).c_str(), job.sourcePathBuf.c_str(), 2);
            LogFailureReason(crypter.lastFailure);
            return false;
        }
        WriteLog("Decryption Finished", 2);
        ShowRowText(GetAppString(job.operationType.load() == kOperationEncrypt
                                     ? "IDS_FILE_ENCRYPTED"
                                     : "IDS_FILE_DECRYPTED"));
        return true;
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::DecryptItemFile"});
        return false;
    }
}

}  // namespace operations
