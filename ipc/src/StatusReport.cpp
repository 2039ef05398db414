#include "ipc/StatusReport.h"

#include <cstdlib>
#include <string>

#include "support/AppContext.h"
#include "support/Log.h"

namespace ipc {

unsigned StatusConnectAttempts() {
    const char* value = std::getenv(kStatusConnectAttemptsVariable);
    if (!value || !*value)
        return CPipeClient::kRetryAttempts;
    char* end = nullptr;
    const long attempts = std::strtol(value, &end, 10);
    if (*end != '\0' || attempts < 1 || attempts > static_cast<long>(CPipeClient::kRetryAttempts))
        return CPipeClient::kRetryAttempts;
    return static_cast<unsigned>(attempts);
}

CPipeStatusReport::CPipeStatusReport(operations::JobState& job, std::string pipeName)
    : job_(job), client_(std::move(pipeName), true) {
    client_.SetRetrySchedule(StatusConnectAttempts(), CPipeClient::kRetryDelayMs);
}

bool CPipeStatusReport::Leaves() const {
    // Window mode, and a job a stop request silenced, send nothing.
    return support::App().silentMode.load() && !job_.statusSuppressed.load();
}

bool CPipeStatusReport::SendMessage2UI(const std::string& text, operations::StatusCode code,
                                       int value) {
    try {
        if (!Leaves())
            return true;
        std::optional<std::string> answer;
        return Send(text, code, value, answer);
    } catch (...) {
        WriteLog("### Exception inCKorvaneCryptDlg::SendInfo2UI", 2);
        return true;
    }
}

std::optional<std::string> CPipeStatusReport::AskSaveAs(const std::string& proposedPath) {
    try {
        std::optional<std::string> answer;
        if (Leaves())
            Send(proposedPath, operations::StatusCode::SaveAsRequest, 1, answer);
        return answer;
    } catch (...) {
        WriteLog("### Exception inCKorvaneCryptDlg::SendInfo2UI", 2);
        return std::nullopt;
    }
}

bool CPipeStatusReport::Send(const std::string& text, operations::StatusCode code, int value,
                             std::optional<std::string>& answerText) {
    const bool saveAs = code == operations::StatusCode::SaveAsRequest;
    PipeMessage record(kMessageStatus, static_cast<std::int32_t>(code), value);
    if (!record.SetText(text)) {
        // A path that does not fit the record is never cut: a cut path names
        // another file. A save-as request cannot be asked without its path;
        // any other status still goes out, without its text, so the owner
        // sees every step of the job.
        WriteLog("### Status text does not fit the record in CKorvaneCryptDlg::SendMessage2UI", 2);
        if (saveAs)
            return false;
    }
    std::lock_guard<std::mutex> exchange(exchangeMutex_);
    if (!client_.SendData(record)) {
        WriteLog("### Failed to send data in CZezoDaderud::SendMessage2UI", 2);
        return false;
    }
    if (!saveAs)
        return true;
    // The reset comes before the test of the stop flag: a stop raised after
    // it signals the wake-up, one raised before it is seen here.
    answerWake_.Reset();
    if (job_.stopRequested.load()) {
        WriteLog(">>> Save-as request ended by a stop: declined", 2);
        return true;
    }
    PipeMessage answer;
    switch (client_.AwaitData(&answer, answerWake_)) {
        case CPipeClient::ReadOutcome::Received:
            break;
        case CPipeClient::ReadOutcome::Woken:
            // No answer: the item is declined.
            WriteLog(">>> Save-as request ended by a stop: declined", 2);
            return true;
        case CPipeClient::ReadOutcome::Closed:
            // The owner is gone; nobody will answer. Declined as well.
            WriteLog(">>> Job owner left without answering the save-as request: declined", 2);
            [[fallthrough]];
        case CPipeClient::ReadOutcome::Failed:
            WriteLog(
                "### Failed to send data in CDataEncryptionDlg : "
                "SendDataEncryptionOperation2Service",
                2);
            return false;
    }
    answerText = answer.Text();
    WriteLog(">>> Received file Path: %s", nullptr, answerText->c_str(), 2);
    return true;
}

void CPipeStatusReport::EndAnswerWait() {
    answerWake_.Signal();
}

}  // namespace ipc
