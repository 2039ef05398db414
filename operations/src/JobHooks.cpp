#include "operations/JobHooks.h"

#include "engine/Crypter.h"
#include "support/Log.h"

namespace operations {

void ManualResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void ManualResetEvent::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return set_; });
}

void SendStatustoUI(IStatusReport& report, CKorvaneCrypter& crypter, int crypterResult,
                    const std::string& path) {
    try {
        // The two bodies share their numbers for these results.
        static_assert(engine::kEncryptOk == engine::kDecryptOk &&
                      engine::kEncryptCancelled == engine::kDecryptCancelled);
        switch (crypterResult) {
            case engine::kEncryptOk:
                return;
            case engine::kEncryptAlreadyContainer:
                report.SendMessage2UI(path, StatusCode::AlreadyEncrypted, 1);
                return;
            case engine::kDecryptInvalidContainer:
                report.SendMessage2UI(path, StatusCode::NotContainer, 1);
                return;
            case engine::kDecryptWrongPassword:
                report.SendMessage2UI(path, StatusCode::PasswordMismatch, 1);
                return;
            case engine::kDecryptCancelled:
                report.SendMessage2UI(path, StatusCode::Cancelled, 1);
                return;
            case engine::kDecryptVersionMismatch:
                crypter.CovertDataVersionNoDWORDToString();
                report.SendMessage2UI(std::string(crypter.containerVersionText),
                                      StatusCode::VersionMismatch, 1);
                return;
            default:
                report.SendMessage2UI(path, StatusCode::ItemFailed, 1);
                return;
        }
    } catch (...) {
        WriteLog("### Exception in CKorvaneCryptDlg::SendStatustoUI", 2);
    }
}

}  // namespace operations
