#pragma once
// Hook implementations that remember what the job did, so tests run the
// operations without a window or a pipe. Test support only: no program links
// them. Each is safe to call from several threads (the worker and the ticker
// report at the same time).
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "operations/JobHooks.h"

namespace operations {

const char* ViewMessageName(ViewMessage kind);

class RecordingJobView : public IJobView {
  public:
    struct Message {
        ViewMessage kind;
        std::string text;
    };

    void InsertRowAtTop(const std::string& path) override;
    void SetRowText(int column, const std::string& text) override;
    void SetRowToolTip(const std::string& text) override;
    void DeleteAllRows() override;
    std::string GetControlText(int controlId) override;
    void SetControlText(int controlId, const std::string& text) override;
    void EnableControl(int controlId, bool enable) override;
    int GetRadioCheck(int controlId) override;
    void SetRadioSkin(int controlId, const RadioSkin& skin) override;
    void RedrawWindow() override;
    void StartProgressTimer(unsigned periodMs) override;
    void StopProgressTimer() override;
    bool ShowMessage(ViewMessage kind, const std::string& text) override;
    void SetProcessedCounter(const std::string& text) override;
    void SetTotalCounter(const std::string& text) override;
    void ApplyOperationType(int operationType) override;
    void ResetControls() override;
    std::string SaveAsDialog(const std::string& proposedPath) override;

    // Answers handed out in order; when none is queued a question answers No
    // and the save dialog declines.
    void QueueQuestionAnswer(bool yes);
    void QueueSaveAsAnswer(const std::string& path);
    void SetRadioCheck(int controlId, int state);

    // Every call as a readable line, e.g. "SetRowText(1, Encrypting 5%)".
    std::vector<std::string> Entries() const;
    std::vector<Message> Messages() const;
    std::vector<std::string> SaveAsRequests() const;
    std::size_t RowCount() const;
    // Text of a row (0 = top) and column; empty when there is no such cell.
    std::string RowText(std::size_t row, int column) const;
    std::string RowToolTip(std::size_t row) const;  // empty when there is none
    bool IsEnabled(int controlId) const;            // true unless disabled
    std::optional<RadioSkin> Skin(int controlId) const;
    bool TimerRunning() const;
    unsigned TimerPeriod() const;
    std::string ProcessedCounter() const;
    std::string TotalCounter() const;

  private:
    void Record(std::string entry);

    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    std::deque<std::vector<std::string>> rows_;
    std::deque<std::string> rowToolTips_;  // beside rows_
    std::map<int, std::string> controlTexts_;
    std::map<int, bool> enabled_;
    std::map<int, int> radioChecks_;
    std::map<int, RadioSkin> skins_;
    bool timerRunning_ = false;
    unsigned timerPeriod_ = 0;
    std::vector<Message> messages_;
    std::deque<bool> questionAnswers_;
    std::deque<std::string> saveAsAnswers_;
    std::vector<std::string> saveAsRequests_;
    std::string processed_;
    std::string total_;
};

class RecordingStatusReport : public IStatusReport {
  public:
    struct Status {
        std::string text;
        StatusCode code;
        int value;
    };

    // Answers to SaveAsRequest are AskSaveAs's results; the job is not touched.
    explicit RecordingStatusReport(JobState&) {}

    bool SendMessage2UI(const std::string& text, StatusCode code, int value) override;
    std::optional<std::string> AskSaveAs(const std::string& proposedPath) override;

    // Answers to SaveAsRequest, in order; nullopt stands for an answer that
    // could not be read. When none is queued the owner answers the empty text.
    void QueueSaveAsAnswer(std::optional<std::string> answer);
    // Every later status fails to be delivered.
    void SetDeliveryFails(bool fails);

    std::vector<Status> Statuses() const;
    std::vector<StatusCode> Codes() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Status> statuses_;
    std::deque<std::optional<std::string>> answers_;
    bool deliveryFails_ = false;
};

// Confirms with the queued passwords in order (nullopt: cancelled); cancels
// when none is left.
class ScriptedPasswordPrompt : public IPasswordPrompt {
  public:
    void QueuePassword(std::optional<std::string> password);
    std::optional<std::string> AskPassword(int operationType) override;
    std::vector<int> Asked() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::optional<std::string>> passwords_;
    std::vector<int> asked_;
};

}  // namespace operations
