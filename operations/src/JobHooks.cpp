/*
 * Provides a manual-reset event, which wakes every waiter once set and stays set until reset, and
 * maps a crypter result to the status sent to the user interface. SendStatustoUI sends nothing on
 * success and turns other results into a status through CrypterResultStatus. A version mismatch is
 * reported with the container's version text rather than the item's path.
 */
#include "operations/JobHooks.h"

#include "engine/Crypter.h"
#include "support/Log.h"

namespace operations {

void ManualResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // The notify comes after the lock is released; notify_all wakes every waiter, not just one.
    changed_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    // Reset does not notify, since waiters only wake to find the flag set.
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void ManualResetEvent::Wait() {
    std::unique_lock lock(mutex_);
    // The predicate returns at once if the flag is already set and absorbs spurious wakeups.
    changed_.wait(lock, [this] { return set_; });
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns true if the flag was set in time, and false if the timeout ran out with it still
    // clear.
    return changed_.wait_for(lock, timeout, [this] { return set_; });
}

StatusCode CrypterResultStatus(int crypterResult) {
    switch (crypterResult) {
        case engine::kEncryptAlreadyContainer:
            return StatusCode::AlreadyEncrypted;
        case engine::kDecryptInvalidContainer:
            return StatusCode::NotContainer;
        case engine::kDecryptWrongPassword:
            return StatusCode::PasswordMismatch;
        case engine::kDecryptCancelled:
            return StatusCode::Cancelled;
        case engine::kDecryptVersionMismatch:
            return StatusCode::VersionMismatch;
        // Any code not listed here, an encryption failure included, is reported as a plain item
        // failure.
        default:
            return StatusCode::ItemFailed;
    }
}

void SendStatustoUI(IStatusReport& report, CKorvaneCrypter& crypter, int crypterResult,
                    const std::string& path) {
    try {
        // The two bodies share their numbers for these results.
        static_assert(engine::kEncryptOk == engine::kDecryptOk &&
                      engine::kEncryptCancelled == engine::kDecryptCancelled);
        if (crypterResult == engine::kEncryptOk)
            return;
        const StatusCode status = CrypterResultStatus(crypterResult);
        if (status == StatusCode::VersionMismatch) {
            crypter.CovertDataVersionNoDWORDToString();
            report.SendMessage2UI(std::string(crypter.containerVersionText), status, 1);
            return;
        }
        report.SendMessage2UI(path, status, 1);
    } catch (...) {
        // Exceptions are logged and swallowed, so a reporting failure never reaches the caller.
        WriteLog("### Exception in CKorvaneCryptDlg::SendStatustoUI", 2);
    }
}

}  // namespace operations
