#pragma once
// The status report of a silent job: every status becomes one record (type
// 1053) on the status pipe to the job owner. Window mode, and a job whose
// statuses a stop request suppressed, send nothing and report success.
#include <optional>
#include <string>

#include "ipc/PipeClient.h"
#include "operations/JobHooks.h"
#include "operations/JobState.h"

namespace ipc {

// Overrides the attempts of the status client's first connection series
// (1 to 16; the default is 16 attempts 3000 ms apart). For tests that must not
// wait 45 seconds for an absent job owner.
inline constexpr const char* kStatusConnectAttemptsVariable = "KORVANE_STATUS_CONNECT_ATTEMPTS";

class CPipeStatusReport : public operations::IStatusReport {
  public:
    // The client connects on the first status, with the retry flag set.
    explicit CPipeStatusReport(operations::JobState& job, std::string pipeName = kStatusPipeName);

    // SendMessage2UI of the main window: sends one record (a save-as request
    // also waits for its answer, which it drops). False when the record could
    // not be sent or the answer not read.
    bool SendMessage2UI(const std::string& text, operations::StatusCode code, int value) override;
    // Status 18, then the owner's answer read on the same connection; nothing
    // when it could not be sent or read, or a stop ended the wait.
    std::optional<std::string> AskSaveAs(const std::string& proposedPath) override;
    // A stop (job.stopRequested set first) ends a wait for the save-as answer
    // as a declined one.
    void EndAnswerWait() override;

    CPipeClient& Client() { return client_; }

  private:
    bool Leaves() const;
    // `answer` gets the owner's answer to a save-as request.
    bool Send(const std::string& text, operations::StatusCode code, int value,
              std::optional<std::string>& answer);

    operations::JobState& job_;
    CPipeClient client_;
    // Keeps a save-as request and its answer together: no other status may
    // read the answer meant for it.
    std::mutex exchangeMutex_;
    platform::WakeEvent answerWake_;
};

// Attempts of the first connection series as KORVANE_STATUS_CONNECT_ATTEMPTS
// asks (unset or unusable: the default).
unsigned StatusConnectAttempts();

}  // namespace ipc
