// Why an item failed, told to the log and to the person at the window.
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

}  // namespace operations
