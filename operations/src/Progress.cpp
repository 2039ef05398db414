// Progress of the current item (the archive estimate and the crypter's
// percentage) and the operation report in the log.
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "operations/CryptDlg.h"
#include "platform/Clock.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

namespace {

std::string TwoDigits(int h, int m, int s) {
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", h, m, s);
    return text;
}

std::string TimeOfDay(std::int64_t secondsSince1970) {
    const platform::LocalTime t = platform::ToLocal(secondsSince1970);
    return TwoDigits(t.hour, t.minute, t.second);
}

}  // namespace

// Hours wrap at a day: 25 hours show as 01:00:00.
std::string FormatDuration(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    return TwoDigits(static_cast<int>((seconds / 3600) % 24), static_cast<int>((seconds / 60) % 60),
                     static_cast<int>(seconds % 60));
}

void CKorvaneCryptDlg::OnTimer(unsigned timerId) {
    if (timerId != kProgressTimerId)
        return;  // the window handles its other timers
    support::RunLogged(
        support::Trap::Exceptions,
        {.text = "### Exception in CKorvaneCryptDlg::OnTimer", .level = 0}, [&] {
            const std::uint32_t chunkSize = compressor.archiveCounters.chunkSize.load();
            const std::uint32_t chunksDone = compressor.archiveCounters.chunksDone.load();
            const bool silent = Silent();
            if (!silent)
                view_->SetProcessedCounter(std::to_string(job.filesProcessed.load()));

            const std::uint64_t itemSize = job.currentItemSize.load();
            if (itemSize == 0 || chunkSize == 0 || chunksDone == 0)
                return;
            std::uint64_t expected = itemSize / chunkSize + (itemSize % chunkSize == 0 ? 1 : 0);
            // An item smaller than one step still takes one.
            expected = std::max<std::uint64_t>(expected, 1);
            const double ratio =
                static_cast<double>(chunksDone) / static_cast<double>(expected) * 100.0;
            const int percent = ratio >= 100.0 ? 100 : static_cast<int>(ratio);

            const bool encrypt = Encrypting();
            const std::string text =
                GetAppString(encrypt ? "IDS_COMPRESSSING_PROGRESS" : "IDS_STRING_DECOMPRESSING") +
                " " + std::to_string(percent) + "% ";
            if (silent) {
                SendMessage2UI(text,
                               encrypt ? StatusCode::EncryptProgress : StatusCode::DecryptProgress,
                               percent);
                return;
            }
            view_->SetRowText(1, text);
            if (!encrypt && percent == 100) {
                view_->EnableControl(control::kStop, false);
                view_->SetRowText(1, GetAppString("IDS_FILE_DECRYPTED"));
            }
        });
}

int CKorvaneCryptDlg::ProgressTickerThread(CKorvaneCryptDlg* window, ThreadGate& gate) {
    if (!window)
        return 0;
    while (gate.Pass()) {
        {
            // A suspension that came while this thread waited for the lock
            // holds, so no tick runs after SuspendTickerSettled returns.
            std::lock_guard lock(window->tickMutex_);
            if (gate.SuspendCount() == 0 && !gate.Terminated())
                window->OnTimer(kProgressTimerId);
        }
        if (!gate.Sleep(std::chrono::milliseconds(kTickerPeriodMs)))
            break;
    }
    return 0;
}

void CKorvaneCryptDlg::ShowCryptProgress(int percent) {
    // The status value is a percentage: a tiny file's 200 shows as 100.
    percent = std::clamp(percent, 0, 100);
    if (!job.cryptPercent.Passes(percent))
        return;
    const bool encrypt = Encrypting();
    const std::string text = GetString(encrypt ? "IDS_CRYPT_ENCRYPTING" : "IDS_CRYPT_DECRYPTING") +
                             " " + std::to_string(percent) + "%";
    SendMessage2UI(text, encrypt ? StatusCode::EncryptProgress : StatusCode::DecryptProgress,
                   percent);
    if (!Silent())
        view_->SetRowText(1, text);
}

void CKorvaneCryptDlg::LogItemStart() {
    const std::int64_t now = platform::NowSeconds();
    job.itemStartTime = now;
    std::uint64_t size = 0;
    if (!GetSelectedFileSize(job.currentFilePath, size))
        size = 0;
    job.currentItemSize = size;
    const bool encrypt = Encrypting();
    WriteLog(std::string(support::kLogSeparator), 2);
    WriteLog(encrypt ? "Operation Type : Encryption" : "Operation Type : Decryption", nullptr,
             nullptr, 2);
    WriteLog("Selected file path:-  " + job.currentFilePath, 2);
    WriteLog("Start time:-  " + TimeOfDay(now), 2);
    // The line is labelled in KB, so it gives kilobytes, rounded up.
    WriteLog("File size in KB:  " + std::to_string((size + 1023) / 1024), 2);
}

void CKorvaneCryptDlg::LogItemEnd() {
    const std::int64_t now = platform::NowSeconds();
    const std::int64_t elapsed = now - job.itemStartTime.load();
    // The file the item's step left behind under currentFilePath: the item
    // itself after compressing, the restored file after unpacking. A failed
    // or stopped item has none there; its own failure was logged, and the
    // report's measurement adds no reason line of its own.
    std::uint64_t size = 0;
    platform::SystemError error;
    if (!QueryFileSize(job.currentFilePath, size, error))
        size = 0;
    WriteLog("End time:-  " + TimeOfDay(now), 2);
    job.itemStartTime = now;
    WriteLog("Total time taken :  " + FormatDuration(elapsed), 2);
    WriteLog("File size in bytes:  " + std::to_string(size) + " ", 2);
    WriteLog(std::string(support::kLogSeparator), 2);
}

void CKorvaneCryptDlg::LogTotalTime() {
    if (!Silent())
        view_->SetProcessedCounter(std::to_string(job.filesProcessed.load()));
    WriteLog(std::string(support::kLogSeparator), 2);
    WriteLog(
        "Total Time taken: " + FormatDuration(platform::NowSeconds() - job.jobStartTime.load()), 2);
    WriteLog(std::string(support::kLogSeparator), 2);
}

}  // namespace operations
