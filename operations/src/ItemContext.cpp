// The item context's own helpers, and what the crypter's result comes to
// for the row, the status and the log.
#include "operations/ItemContext.h"

#include "operations/JobReporter.h"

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

bool TellEncryptResult(ItemReporter& report, CKorvaneCrypter& crypter, int code,
                       const std::string& source) {
    if (code != engine::kEncryptOk) {
        report.CrypterFailed(CrypterFailure{true, code, false, false}, source);
        WriteLog("### Encryption Failed [File: %s]", source.c_str(), nullptr, 0);
        report.LogFailureReason(crypter.lastFailure);
        return false;
    }
    WriteLog("Encryption Finished", 2);
    report.Tell(ItemEvent::Encrypted, source);
    return true;
}

bool TellDecryptResult(ItemReporter& report, JobPlaces& places, JobState& job,
                       CKorvaneCrypter& crypter, bool asked, int code,
                       const std::string& container) {
    // A failed DecryptFile has removed its own partial output; its
    // outputPath may then name a file it never wrote.
    job.decryptedTempPath = code == engine::kDecryptOk ? crypter.outputPath : std::string();
    if (code != engine::kDecryptOk) {
        const bool cancelled = crypter.cancelRequested.load();
        places.RollbackOrRecord();
        // A declined answer to the save-as question is a cancellation.
        const bool declined =
            code == engine::kDecryptNoOutput && asked && crypter.saveAsPath.empty();
        report.CrypterFailed(CrypterFailure{false, code, cancelled, declined}, container);
        WriteLog("### %s [File: %s]", GetString(DecryptFailureKey(code, cancelled)).c_str(),
                 container.c_str(), 2);
        report.LogFailureReason(crypter.lastFailure);
        return false;
    }
    WriteLog("Decryption Finished", 2);
    report.Tell(ItemEvent::Decrypted, container);
    return true;
}

void ItemReporter::LogFailureReason(const std::optional<platform::Failure>& why) {
    if (!why)
        return;
    // Level 2: kept whatever the configured level, as the reason is what the
    // person needs most.
    WriteLog(why->LogLine(), 2);
    ShowFailureReason(why);
}

void ItemReporter::FailEncryptItem(const std::string& item, ItemStart start) {
    Refuse(item, Refusal::Failed, start);
    WriteLog("### Encryption Failed [File: %s]", item.c_str(), nullptr, 0);
}

void ItemReporter::RefuseLinkItem(const std::string& path) {
    WriteLog("### Symbolic link not processed [File: %s]", path.c_str(), nullptr, 0);
    Refuse(path, Refusal::AccessDenied, ItemStart::Report);
}

}  // namespace operations
