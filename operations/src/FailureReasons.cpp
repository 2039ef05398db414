// Why an item failed, told to the log and to the person at the window.
#include "operations/CryptDlg.h"
#include "support/Log.h"

namespace operations {

void CKorvaneCryptDlg::LogFailureReason(const std::optional<platform::Failure>& why) {
    Reporter().LogFailureReason(why);
}

void CKorvaneCryptDlg::ShowFailureReason(const std::optional<platform::Failure>& why) {
    Reporter().ShowFailureReason(why);
}

}  // namespace operations
