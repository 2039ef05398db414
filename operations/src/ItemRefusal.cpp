// How the operations turn an item away and how an item's end counts towards
// the operation's verdict.
#include <array>
#include <cstddef>

#include "operations/CryptDlg.h"
#include "support/AppContext.h"
#include "support/Log.h"

namespace operations {

namespace {

struct RefusalRow {
    StatusCode status;
    const char* rowKey;
    bool zeroProgress;  // a 0 % progress status of the operation follows 16
};

// In the order of CKorvaneCryptDlg::Refusal.
constexpr std::array<RefusalRow, 9> kRefusals{{
    {StatusCode::SizeLimit, "IDS_FILE_SIZE_LIMIT_EXCEDED", true},
    {StatusCode::SizeZero, "IDS_FILE_SIZE_ZERO_KB", false},
    {StatusCode::AccessDenied, "IDS_ACCESS_LIST_DENIED", false},
    {StatusCode::AlreadyEncrypted, "IDS_FILE_ALREADY_ENCRYPTED", false},
    {StatusCode::OldFormat, "IDS_FILE_OLD_ENCRYPTED", false},
    {StatusCode::NotContainer, "IDS_STRING_FILE_INVALID", false},
    {StatusCode::ModifiedExternally, "IDS_FILE_MODIFIED_BY_EXTERNAL", false},
    {StatusCode::RebootRequired, "IDS_SYSTEM_REBOOT_REQUIRED", false},
    {StatusCode::ItemFailed, "IDS_FAILED_STRING", false},
}};

}  // namespace

void CKorvaneCryptDlg::RefuseItem(const std::string& item, Refusal refusal, ItemStart start) {
    const RefusalRow& row = kRefusals.at(static_cast<std::size_t>(refusal));
    if (Silent()) {
        if (start == ItemStart::Report) {
            SendMessage2UI(item, StatusCode::ItemStarted, 1);
            if (row.zeroProgress) {
                const bool encrypt = request_.operation == kOperationEncrypt;
                SendMessage2UI(
                    GetString(encrypt ? "IDS_CRYPT_COMPRESSING" : "IDS_FILE_STATUS_DECRYPTING") +
                        " 0% ",
                    encrypt ? StatusCode::EncryptProgress : StatusCode::DecryptProgress, 0);
            }
        }
        SendMessage2UI(item, row.status, 1);
    }
    ShowRowText(GetAppString(row.rowKey));
}

bool CKorvaneCryptDlg::RefuseForSize(const std::string& item, int sizeCheck) {
    // A size that could not be taken reads as none: the row says why.
    if (sizeCheck == kItemSizeZero || sizeCheck == kItemSizeAccessDenied)
        ShowFailureReason(sizeFailure_);
    switch (sizeCheck) {
        case kItemSizeOverLimit:
            RefuseItem(item, Refusal::SizeOverLimit, ItemStart::Report);
            return true;
        case kItemSizeZero:
            RefuseItem(item, Refusal::SizeZero, ItemStart::Report);
            return true;
        case kItemSizeAccessDenied:
            if (!Silent())
                return false;
            RefuseItem(item, Refusal::AccessDenied, ItemStart::Report);
            return true;
        default:
            return false;
    }
}

void CKorvaneCryptDlg::FailEncryptItem(const std::string& item, ItemStart start) {
    RefuseItem(item, Refusal::Failed, start);
    WriteLog("### Encryption Failed [File: %s]", item.c_str(), nullptr, 0);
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
