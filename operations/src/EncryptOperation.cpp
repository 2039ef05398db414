// The encrypt operation: every item of the job into a sealed container at its
// output name, the original deleted only once the container lies there durably.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Checksum.h"
#include "engine/Crypter.h"
#include "operations/CryptDlg.h"
#include "operations/ItemSteps.h"
#include "operations/Naming.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "platform/Folder.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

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
            const ItemOutcome outcome = ItemEncryption(MakeItemContext(), item).Run();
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
        return TellEncryptResult(Reporter(), crypter, code, source);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::EncryptItemFile"});
        return false;
    }
}

}  // namespace operations
