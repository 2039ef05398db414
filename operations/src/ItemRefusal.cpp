// The size refusals, and how an item's end counts towards the operation's
// verdict.
#include "operations/CryptDlg.h"
#include "support/AppContext.h"
#include "support/Log.h"

namespace operations {

bool CKorvaneCryptDlg::RefuseForSize(const std::string& item, int sizeCheck) {
    // A size that could not be taken reads as none: the row says why.
    if (sizeCheck == kItemSizeZero || sizeCheck == kItemSizeAccessDenied)
        ShowFailureReason(sizeFailure_);
    switch (sizeCheck) {
        case kItemSizeOverLimit:
            Reporter().Refuse(item, Refusal::SizeOverLimit, ItemStart::Report);
            return true;
        case kItemSizeZero:
            Reporter().Refuse(item, Refusal::SizeZero, ItemStart::Report);
            return true;
        case kItemSizeAccessDenied:
            if (!Silent())
                return false;
            Reporter().Refuse(item, Refusal::AccessDenied, ItemStart::Report);
            return true;
        default:
            return false;
    }
}

void CKorvaneCryptDlg::TakeVerdict(ItemOutcome outcome, bool& verdict) {
    if (outcome == ItemOutcome::Failed || outcome == ItemOutcome::Stopped)
        verdict = false;
    else if (outcome == ItemOutcome::Succeeded) {
        verdict = true;
        ++itemsSucceeded_;
    }
}

}  // namespace operations
