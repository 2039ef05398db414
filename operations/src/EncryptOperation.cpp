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

bool CKorvaneCryptDlg::EncryptOperation() {
    bool result = false;  // the verdict of the last item that reached encryption
    try {
        const bool silent = Silent();
        job.operationActive = true;

        // The rule holds for the place a link leads to as well as for the text.
        if (IsPathBelongsToOSReservDirectory(job.selectedPath) ||
            IsPathBelongsToOSReservDirectory(platform::ResolvedPath(job.selectedPath))) {
            job.jobRefused = true;
            if (silent) {
                SendMessage2UI(job.selectedPath, StatusCode::ReservedFolder, 1);
            } else {
                job.accessDeniedShown = true;
                view_->ShowMessage(ViewMessage::Warning, GetAppString("IDS_ACCESS_DENIED"));
            }
            return false;
        }
        if (!JobHasRoom())
            return false;

        const std::vector<std::string> items = job.jobItems;
        for (const std::string& item : items) {
            if (job.stopRequested.load() || !PassWorkerGate())
                return false;
            if (const auto missing = platform::EntryMissing(item)) {
                WriteLog(missing->LogLine(), 2);  // gone before its turn
                continue;
            }

            auto itemDone = [this] {
                job.finalizing = false;
                job.itemOutputPath.clear();
                job.itemsHandled.fetch_add(1);
            };
            auto itemFailed = [&](const std::string& path) {
                ShowRowText(GetAppString("IDS_FAILED_STRING"));
                WriteLog("### Encryption Failed [File: %s]", path.c_str(), nullptr, 0);
                if (silent)
                    SendMessage2UI(path, StatusCode::ItemFailed, 1);
                result = false;
            };

            const std::string compressing = ProgressText(GetString("IDS_CRYPT_COMPRESSING"), 0);
            if (!silent) {
                view_->InsertRowAtTop(item);
                view_->SetRowText(1, compressing);
            }
            job.currentFileName = platform::NamePart(item);

            // Never encrypted through a link: deleting "the original" would
            // remove only the link and leave the target's plaintext.
            if (platform::IsSymlink(item)) {
                RefuseLinkItem(item);
                itemDone();
                continue;
            }

            GetAllSystemDrive();
            const std::string drive = GetDefaultDrive(item);
            if (drive.empty()) {
                // No space rule can speak for a volume that is not known.
                WriteLog("### No known volume holds %s; the item is not encrypted", item.c_str(),
                         nullptr, 0);
                if (silent)
                    SendMessage2UI(item, StatusCode::ItemStarted, 1);
                itemFailed(item);
                itemDone();
                continue;
            }
            job.fixedDrives.push_back(drive);
            const bool room = IsDriveHaveRequiredSpace(drive, item, 3);
            std::string tempFolder;
            if (!room)
                GetSystemTempPath(item, tempFolder);

            switch (CheckItemSize(item)) {
                case kItemSizeOverLimit:
                    if (silent) {
                        SendMessage2UI(item, StatusCode::ItemStarted, 1);
                        SendMessage2UI(ProgressText(GetString("IDS_CRYPT_COMPRESSING"), 0),
                                       StatusCode::EncryptProgress, 0);
                        SendMessage2UI(item, StatusCode::SizeLimit, 1);
                    }
                    ShowRowText(GetAppString("IDS_FILE_SIZE_LIMIT_EXCEDED"));
                    itemDone();
                    continue;
                case kItemSizeZero:
                    if (silent) {
                        SendMessage2UI(item, StatusCode::ItemStarted, 1);
                        SendMessage2UI(item, StatusCode::SizeZero, 1);
                    }
                    ShowRowText(GetAppString("IDS_FILE_SIZE_ZERO_KB"));
                    itemDone();
                    continue;
                case kItemSizeAccessDenied:
                    if (silent) {
                        SendMessage2UI(item, StatusCode::ItemStarted, 1);
                        SendMessage2UI(item, StatusCode::AccessDenied, 1);
                        itemDone();
                        continue;
                    }
                    view_->SetRowText(1, GetString("KORVANE_DB_FILE"));
                    return false;
                default:
                    break;
            }

            if (IsPathInProtectedFileList(item) || IsItemRefusedByResolvedPath(item)) {
                if (silent) {
                    SendMessage2UI(item, StatusCode::ItemStarted, 1);
                    SendMessage2UI(item, StatusCode::AccessDenied, 1);
                }
                ShowRowText(GetAppString("IDS_ACCESS_LIST_DENIED"));
                itemDone();
                continue;
            }

            if (IsFileAlreadyEncrypted(item) != engine::kMagicNone) {
                WriteLog(item, 2);
                if (silent) {
                    SendMessage2UI(item, StatusCode::ItemStarted, 1);
                    SendMessage2UI(item, StatusCode::AlreadyEncrypted, 1);
                }
                ShowRowText(GetAppString("IDS_FILE_ALREADY_ENCRYPTED"));
                WriteLog("### File Already Encrypted [File: %s]", item.c_str(), nullptr, 0);
                itemDone();
                continue;
            }

            if (!StoresNameExactly(job.currentFileName)) {
                // The container keeps the name as UTF-16: this one would come
                // back as another name, and two such names could collide.
                WriteLog(
                    "### The name of %s is not valid UTF-8 and cannot be stored exactly; the "
                    "item is not encrypted",
                    item.c_str(), nullptr, 0);
                if (silent)
                    SendMessage2UI(item, StatusCode::ItemStarted, 1);
                itemFailed(item);
                itemDone();
                continue;
            }
            // What the item is now; the archive must read this very file and
            // only this file may be deleted as the original.
            const std::optional<platform::FileInfo> itemInfo = platform::InfoOf(item);
            if (!itemInfo || !itemInfo->regular) {
                if (silent)
                    SendMessage2UI(item, StatusCode::ItemStarted, 1);
                itemFailed(item);
                itemDone();
                continue;
            }

            PassWorkerGate();
            std::optional<EncryptNames> names = ComputeEncryptNames(item, room ? "" : tempFolder);
            if (!names) {
                // A name would not fit the system's limits.
                WriteLog(
                    "### Failed to form the file names of %s in CKorvaneCryptDlg::EncryptOperation",
                    item.c_str(), nullptr, 0);
                if (silent)
                    SendMessage2UI(item, StatusCode::ItemStarted, 1);
                itemFailed(item);
                itemDone();
                continue;
            }
            job.tempContainerPath = names->tempContainer;
            job.itemOutputPath =
                platform::PathExists(names->outputContainer) ? "" : names->outputContainer;
            job.currentFilePath = item;

            if (silent) {
                SendMessage2UI(item, StatusCode::ItemStarted, 1);
                SendMessage2UI(compressing, StatusCode::EncryptProgress, 0);
            }

            const OutputPlacement placement = ResolveEncryptOutput(
                item, names->outputContainer, {names->tempArchive, names->tempContainer});
            if (placement.declined) {
                job.tempContainerPath.clear();
                itemDone();
                continue;
            }
            // Both temporaries get names no file holds; the container's is
            // reserved by creating it, so nothing else is ever written over.
            platform::FileId containerId;
            if (!ReserveEncryptTemporaries(*names, &containerId)) {
                job.tempContainerPath.clear();
                itemFailed(item);
                itemDone();
                continue;
            }
            createdFiles_.Track(names->tempContainer, containerId);
            job.tempContainerPath = names->tempContainer;

            LogItemStart();
            view_->StartProgressTimer(kTickerPeriodMs);
            ResumeTicker();

            PassWorkerGate();
            job.tempArchivePath = names->tempArchive;
            const bool archived =
                compressor.CreateArchive(names->tempArchive, item, &itemInfo->identity);
            // The compressor creates the archive exclusively and removes it itself on failure.
            if (archived)
                createdFiles_.TrackEntry(names->tempArchive);

            LogItemEnd();
            view_->StopProgressTimer();
            if (!archived)
                job.operationActive = true;
            SuspendTickerSettled();
            compressor.archiveCounters.ResetProgress();

            if (!archived) {
                // Nothing usable was made: without an archive there is no
                // container that decryption could restore. The compressor has
                // removed its partial archive; the reserved container goes too.
                job.tempArchivePath.clear();
                RemoveLeftover(names->tempContainer);
                job.tempContainerPath.clear();
                itemFailed(item);
                ShowFailureReason(compressor.lastFailure);  // the compressor logged it
                itemDone();
                continue;
            }
            if (job.stopRequested.load())
                return false;  // the job's clean-up removes the temporaries

            // Decryption refuses a container over the size limit: a container
            // that would exceed it is never made, so no original is ever
            // deleted for a container that could not be restored.
            auto refuseOverLimit = [&] {
                WriteLog("### The container of %s would exceed the size limit", item.c_str(),
                         nullptr, 0);
                RemoveLeftover(names->tempArchive);
                job.tempArchivePath.clear();
                RemoveLeftover(names->tempContainer);
                job.tempContainerPath.clear();
                if (silent)
                    SendMessage2UI(item, StatusCode::SizeLimit, 1);
                ShowRowText(GetAppString("IDS_FILE_SIZE_LIMIT_EXCEDED"));
                result = false;
                itemDone();
            };
            const std::optional<std::uint64_t> archiveSize = platform::FileSize(names->tempArchive);
            if (archiveSize && engine::SealedContainerSize(*archiveSize) > itemSizeLimit_) {
                refuseOverLimit();
                continue;
            }

            PassWorkerGate();
            bool ok =
                EncryptItemFile(names->tempArchive, names->tempContainerBase, job.currentFileName);
            result = ok;

            bool sealed = false;
            std::optional<platform::Failure> sealFailure;
            if (ok) {
                job.finalizing = true;
                if (silent)
                    SendMessage2UI(names->tempArchive, StatusCode::Finalizing, 1);
                ShowRowText(GetAppString("IDS_CRYPTOPT_FINALIZING"));
                // Sealed on the file reserved for it, never through a name
                // that may lead elsewhere by now; it gets the original's
                // permission bits, and the trailer write flushes both.
                platform::File sealing = platform::File::Open(
                    names->tempContainer, platform::OpenMode::ReadWriteNoFollow);
                const std::optional<platform::FileInfo> sealingInfo = sealing.Info();
                sealed = sealingInfo && sealingInfo->identity == containerId &&
                         sealing.SetPermissions(itemInfo->permissions & 0777) &&
                         WriteCheckSumTrailer(sealing, crypter.writtenContainer) == 0 &&
                         sealing.Close();
                if (!sealed && sealing.LastError() != 0)
                    sealFailure = platform::SystemFailure("sealing", names->tempContainer,
                                                          sealing.LastError());
                if (sealed) {
                    if (silent)
                        SendMessage2UI(names->tempArchive, StatusCode::Finalized, 1);
                    ShowRowText(GetAppString("IDS_FILE_ENCRYPTED"));
                }
            }

            if (ok && sealed) {
                // Measured as it lies on disk: the source may have changed since it was archived.
                const std::optional<std::uint64_t> sealedSize =
                    platform::FileSize(names->tempContainer);
                if (!sealedSize || *sealedSize > itemSizeLimit_) {
                    job.filesProcessed.fetch_sub(1);
                    refuseOverLimit();
                    continue;
                }
            }

            RemoveLeftover(names->tempArchive);
            job.tempArchivePath.clear();

            // The answer is checked again now that every temporary has its
            // final name: a name that reaches the item or one of the job's
            // own files is never written over.
            if (ok && sealed && placement.asked && ReachesJobFile(placement.path, {item})) {
                WriteLog("### The answer %s names a file the job uses; not used",
                         placement.path.c_str(), nullptr, 2);
                job.filesProcessed.fetch_sub(1);
                RemoveLeftover(names->tempContainer);
                job.tempContainerPath.clear();
                if (silent)
                    SendMessage2UI(job.selectedPath, StatusCode::Cancelled, 1);
                ShowRowText(GetAppString("IDS_OPERATION_CANCELLED"));
                result = false;
                itemDone();
                continue;
            }

            bool placed = false;
            bool durable = false;
            platform::Failure placeFailure;
            if (ok && sealed && createdFiles_.Holds(names->tempContainer)) {
                if (placement.move) {
                    // A free name is never taken from a file that appeared
                    // there meanwhile; an answer's name is replaced as asked.
                    // Only the sealed container counts as placed, whatever
                    // else the temporary name held by the time of the rename.
                    placed = placement.asked
                                 ? platform::RenameReplace(names->tempContainer, placement.path,
                                                           &placeFailure)
                                 : platform::RenameNoReplace(names->tempContainer, placement.path,
                                                             &placeFailure);
                    if (placed)
                        createdFiles_.Forget(names->tempContainer);
                    const std::optional<platform::FileInfo> there =
                        platform::InfoOf(placement.path);
                    placed = placed && there && there->identity == containerId;
                } else if (platform::CopyFileReplace(names->tempContainer, placement.path,
                                                     &containerId, &placeFailure)) {
                    placed = true;
                    RemoveLeftover(names->tempContainer);
                }
                // Both ways end the same: the container is in place, and the
                // original may go only once its folder entry is on disk.
                durable = placed && platform::SyncParentFolder(placement.path, &placeFailure);
                if (placed) {
                    job.tempContainerPath.clear();
                    if (placement.path != names->outputContainer)
                        job.itemOutputPath = placement.path;
                }
                if (placed && !durable) {
                    WriteLog("### Failed to flush the folder of %s; the original is kept",
                             placement.path.c_str(), nullptr, 0);
                    WriteLog(placeFailure.LogLine(), 2);  // the item still counts as encrypted
                }
            } else {
                RemoveLeftover(names->tempContainer);
                job.tempContainerPath.clear();
            }

            if (ok && !sealed) {
                // A container without its trailer can never be decrypted: the
                // item failed and its original stays.
                job.filesProcessed.fetch_sub(1);
                if (silent)
                    SendMessage2UI(names->tempArchive, StatusCode::ItemFailed, 1);
                ShowRowText(GetAppString("IDS_FAILED_STRING"));
                WriteLog("### Encryption Failed [File: %s]", item.c_str(), nullptr, 0);
                LogFailureReason(sealFailure);
                ok = false;
                result = false;
            } else if (ok && !placed) {
                // The sealed container stays at its temporary name beside the original.
                job.filesProcessed.fetch_sub(1);
                WriteLog("### Failed to put the container into place [File: %s]",
                         placement.path.c_str(), nullptr, 0);
                itemFailed(item);
                if (!placeFailure.operation.empty())
                    LogFailureReason(placeFailure);
                ok = false;
            }

            const bool deleteOriginal = silent
                                            ? job.originalFileAction.load() == kOriginalActionDelete
                                            : !support::App().keepOriginal.load();
            if (ok && placed && durable && !job.stopRequested.load() && deleteOriginal) {
                // The file that was encrypted, and no other that took its name;
                // no mode change first.
                if (platform::RemoveFileIfSame(item, itemInfo->identity))
                    platform::SyncParentFolder(item);
                else
                    WriteLog("### Original changed during encryption, kept [File: %s]",
                             item.c_str(), nullptr, 0);
            }
            itemDone();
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
        job.sourcePathBuf = source;
        job.containerPathBuf = containerBase + ".KRVN";
        const std::string password = support::App().password;
        WriteLog(job.sourcePathBuf, 2);
        const int code = crypter.EncryptFile(job.sourcePathBuf, itemName + ".tmp",
                                             job.containerPathBuf, password, &gatedProgress_);
        if (code != engine::kEncryptOk) {
            // The crypter leaves its partial container behind.
            RemoveLeftover(job.containerPathBuf);
            ShowRowText(GetAppString("IDS_FAILED_STRING"));
            WriteLog("### Encryption Failed [File: %s]", job.sourcePathBuf.c_str(), nullptr, 0);
            LogFailureReason(crypter.lastFailure);
            if (Silent())
                SendStatustoUI(code, job.sourcePathBuf);
            return false;
        }
        job.filesProcessed.fetch_add(1);
        WriteLog("Encryption Finished", 2);
        const bool encrypt = job.operationType.load() == kOperationEncrypt;
        ShowRowText(GetAppString(encrypt ? "IDS_STATIC_ENCRYPT" : "IDS_STATIC_DECRYPT"));
        if (Silent())
            SendMessage2UI(job.sourcePathBuf,
                           encrypt ? StatusCode::Encrypted : StatusCode::Decrypted, 1);
        return true;
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::EncryptItemFile"});
        return false;
    }
}

}  // namespace operations
