// The item context's own helpers, and what the crypter's result comes to
// for the row, the status and the log.
#include "operations/ItemContext.h"

#include "engine/Crypter.h"
#include "operations/CreatedFiles.h"
#include "support/AppContext.h"
#include "support/Log.h"

namespace operations {

void ItemContext::RemoveLeftover(const std::string& path) const {
    platform::Failure leftover;
    if (!path.empty() && !createdFiles.Remove(path, &leftover) && !leftover.operation.empty())
        report.LogFailureReason(leftover);
}

bool TellEncryptResult(ItemReporter& report, CKorvaneCrypter& crypter, bool silent, int operation,
                       int code, const std::string& source) {
    if (code != engine::kEncryptOk) {
        report.ShowRowText(GetAppString("IDS_FAILED_STRING"));
        WriteLog("### Encryption Failed [File: %s]", source.c_str(), nullptr, 0);
        report.LogFailureReason(crypter.lastFailure);
        if (silent)
            report.SendStatustoUI(code, source);
        return false;
    }
    WriteLog("Encryption Finished", 2);
    const bool encrypt = operation == kOperationEncrypt;
    report.ShowRowText(GetAppString(encrypt ? "IDS_STATIC_ENCRYPT" : "IDS_STATIC_DECRYPT"));
    if (silent)
        report.SendMessage2UI(source, encrypt ? StatusCode::Encrypted : StatusCode::Decrypted, 1);
    return true;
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

bool TellDecryptResult(ItemReporter& report, JobPlaces& places, JobState& job,
                       CKorvaneCrypter& crypter, bool silent, int operation, bool asked, int code,
                       const std::string& container) {
    // A failed DecryptFile has removed its own partial output; its
    // outputPath may then name a file it never wrote.
    job.decryptedTempPath = code == engine::kDecryptOk ? crypter.outputPath : std::string();
    if (code != engine::kDecryptOk) {
        const char* key = DecryptFailureKey(code, crypter.cancelRequested.load());
        places.RollbackOrRecord();
        if (silent) {
            // A declined answer to the save-as question is a cancellation.
            if (code == engine::kDecryptNoOutput && asked && crypter.saveAsPath.empty())
                report.SendMessage2UI(container, StatusCode::Cancelled, 1);
            else
                report.SendStatustoUI(code, container);
        } else {
            report.SetItemRowText(1, GetAppString(key));
        }
        WriteLog("### %s [File: %s]", GetString(key).c_str(), container.c_str(), 2);
        report.LogFailureReason(crypter.lastFailure);
        return false;
    }
    WriteLog("Decryption Finished", 2);
    report.ShowRowText(
        GetAppString(operation == kOperationEncrypt ? "IDS_FILE_ENCRYPTED" : "IDS_FILE_DECRYPTED"));
    return true;
}

}  // namespace operations
