// Why an item failed, told to the log and to the person at the window.
#include "engine/Checksum.h"
#include "operations/CryptDlg.h"
#include "support/Log.h"

namespace operations {

void CKorvaneCryptDlg::LogFailureReason(const std::optional<platform::Failure>& why) {
    if (!why)
        return;
    // Level 2: kept whatever the configured level, as the reason is what the
    // person needs most.
    WriteLog(why->LogLine(), 2);
    ShowFailureReason(why);
}

void CKorvaneCryptDlg::ShowFailureReason(const std::optional<platform::Failure>& why) {
    if (why && !Silent())
        view_->SetRowToolTip(why->Sentence());
}

std::optional<platform::Failure> CKorvaneCryptDlg::VerifyFailure(
    int verified, const std::string& container) const {
    switch (verified) {
        case engine::kVerifyOk:
            return std::nullopt;
        case engine::kVerifyEmpty:
            return platform::LibraryFailure("verifying", container, "The container is empty");
        case engine::kVerifyMismatch:
        case engine::kVerifyMismatchNotRestored:
            return platform::LibraryFailure(
                "verifying", container, "The checksum does not match: the container is damaged");
        default:
            if (itemContainer_.LastError())
                return platform::SystemFailure(itemContainer_.IsOpen() ? "reading" : "opening",
                                               container, itemContainer_.LastError());
            return platform::LibraryFailure("verifying", container,
                                            "The checksum trailer cannot be read");
    }
}

}  // namespace operations
