// The decrypt operation: every container of the job back into its file. The
// container keeps its trailer throughout (the crypter stops before it) and is
// deleted only once the restored file lies durably under its name.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Checksum.h"
#include "engine/Crypter.h"
#include "operations/CryptDlg.h"
#include "operations/ItemSteps.h"
#include "operations/Naming.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

void CKorvaneCryptDlg::RollbackOrRecord() {
    // The trailer never leaves the container, so there is nothing to put
    // back and nothing to record for a later repair.
    RollbackCheckSum();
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
            const ItemOutcome outcome = ItemDecryption(MakeItemContext(), container).Run();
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
        return TellDecryptResult(Reporter(), *this, job, crypter, outputQuestionAsked_, code,
                                 container);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::DecryptItemFile"});
        return false;
    }
}

}  // namespace operations
