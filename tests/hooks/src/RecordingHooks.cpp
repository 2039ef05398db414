/*
 * Each hook call is stored under the object's mutex_, so the worker and the ticker can report at
 * the same time. RecordingJobView keeps a readable line for every call plus the state a window
 * would show: rows, control texts, enable flags, radio checks and skins, the timer and the
 * counters. RecordingStatusReport keeps each status, and ScriptedPasswordPrompt keeps each asked
 * operation type. Answers that tests queue beforehand are handed out first in, first out, and the
 * getters return copies taken under the lock, so a test may read them while the job still runs.
 */
#include "testhooks/RecordingHooks.h"

#include "support/AppContext.h"

namespace operations {

// Gives the label used in recorded lines; a value outside the five listed kinds falls past the
// switch and reads "?".
const char* ViewMessageName(ViewMessage kind) {
    switch (kind) {
        case ViewMessage::Warning:
            return "Warning";
        case ViewMessage::Error:
            return "Error";
        case ViewMessage::Information:
            return "Information";
        case ViewMessage::Question:
            return "Question";
        case ViewMessage::Plain:
            return "Plain";
    }
    return "?";
}

// Takes no lock itself: every caller already holds mutex_, and locking again here would deadlock
// on the non-recursive std::mutex.
void RecordingJobView::Record(std::string entry) {
    entries_.push_back(std::move(entry));
}

void RecordingJobView::InsertRowAtTop(const std::string& path) {
    std::lock_guard lock(mutex_);
    // The newest row goes to the front, so index 0 is the top row; column 0 holds the path and
    // column 1 starts empty.
    rows_.push_front({path, std::string()});
    // An empty tooltip is pushed with each row so rowToolTips_ stays index-aligned with rows_;
    // DeleteAllRows and ResetControls clear both together for the same reason.
    rowToolTips_.emplace_front();
    Record("InsertRowAtTop(" + path + ")");
}

void RecordingJobView::SetRowText(int column, const std::string& text) {
    std::lock_guard lock(mutex_);
    // Only the top row is written; with no row or a negative column the call is still recorded but
    // changes nothing. A column past the row's end grows the row: column 3 on a two-cell row gives
    // four cells, with cell 2 empty.
    if (!rows_.empty() && column >= 0) {
        auto& row = rows_.front();
        if (row.size() <= static_cast<std::size_t>(column))
            row.resize(column + 1);
        row[column] = text;
    }
    Record("SetRowText(" + std::to_string(column) + ", " + text + ")");
}

void RecordingJobView::SetRowToolTip(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!rowToolTips_.empty())
        rowToolTips_.front() = text;
    Record("SetRowToolTip(" + text + ")");
}

void RecordingJobView::DeleteAllRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    rowToolTips_.clear();
    Record("DeleteAllRows()");
}

std::string RecordingJobView::GetControlText(int controlId) {
    std::lock_guard lock(mutex_);
    Record("GetControlText(" + std::to_string(controlId) + ")");
    auto it = controlTexts_.find(controlId);
    // A control never set reads as the empty string.
    return it == controlTexts_.end() ? std::string() : it->second;
}

void RecordingJobView::SetControlText(int controlId, const std::string& text) {
    std::lock_guard lock(mutex_);
    controlTexts_[controlId] = text;
    Record("SetControlText(" + std::to_string(controlId) + ", " + text + ")");
}

void RecordingJobView::EnableControl(int controlId, bool enable) {
    std::lock_guard lock(mutex_);
    enabled_[controlId] = enable;
    Record("EnableControl(" + std::to_string(controlId) + ", " + (enable ? "1" : "0") + ")");
}

int RecordingJobView::GetRadioCheck(int controlId) {
    std::lock_guard lock(mutex_);
    Record("GetRadioCheck(" + std::to_string(controlId) + ")");
    auto it = radioChecks_.find(controlId);
    // A radio button never given a state through SetRadioCheck reads as 0.
    return it == radioChecks_.end() ? 0 : it->second;
}

void RecordingJobView::SetRadioSkin(int controlId, const RadioSkin& skin) {
    std::lock_guard lock(mutex_);
    skins_[controlId] = skin;
    Record("SetRadioSkin(" + std::to_string(controlId) + ", " + std::to_string(skin.normal) + "/" +
           std::to_string(skin.down) + "/" + std::to_string(skin.over) + "/" +
           std::to_string(skin.disabled) + ")");
}

void RecordingJobView::RedrawWindow() {
    std::lock_guard lock(mutex_);
    Record("RedrawWindow()");
}

void RecordingJobView::StartProgressTimer(unsigned periodMs) {
    std::lock_guard lock(mutex_);
    timerRunning_ = true;
    timerPeriod_ = periodMs;
    Record("StartProgressTimer(" + std::to_string(periodMs) + ")");
}

void RecordingJobView::StopProgressTimer() {
    std::lock_guard lock(mutex_);
    timerRunning_ = false;
    Record("StopProgressTimer()");
}

bool RecordingJobView::ShowMessage(ViewMessage kind, const std::string& text) {
    std::lock_guard lock(mutex_);
    messages_.push_back({kind, text});
    Record(std::string("ShowMessage(") + ViewMessageName(kind) + ", " + text + ")");
    // Only a Question consumes a queued answer; any other kind, or a question with nothing queued,
    // returns false, which stands for No.
    if (kind != ViewMessage::Question || questionAnswers_.empty())
        return false;
    const bool yes = questionAnswers_.front();
    questionAnswers_.pop_front();
    return yes;
}

void RecordingJobView::SetProcessedCounter(const std::string& text) {
    std::lock_guard lock(mutex_);
    processed_ = text;
    Record("SetProcessedCounter(" + text + ")");
}

void RecordingJobView::SetTotalCounter(const std::string& text) {
    std::lock_guard lock(mutex_);
    total_ = text;
    Record("SetTotalCounter(" + text + ")");
}

void RecordingJobView::ApplyOperationType(int operationType) {
    std::lock_guard lock(mutex_);
    Record("ApplyOperationType(" + std::to_string(operationType) + ")");
}

// Clears the rows, the path edit's text and both counters (to "0") and marks the stop control
// disabled; every other control keeps its recorded state.
void RecordingJobView::ResetControls() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    rowToolTips_.clear();
    controlTexts_[control::kPathEdit].clear();
    processed_ = "0";
    total_ = "0";
    enabled_[control::kStop] = false;
    Record("ResetControls()");
}

std::string RecordingJobView::SaveAsDialog(const std::string& proposedPath) {
    std::lock_guard lock(mutex_);
    saveAsRequests_.push_back(proposedPath);
    Record("SaveAsDialog(" + proposedPath + ")");
    // With no queued answer the dialog declines by returning the empty path.
    if (saveAsAnswers_.empty())
        return {};
    std::string answer = saveAsAnswers_.front();
    saveAsAnswers_.pop_front();
    return answer;
}

void RecordingJobView::QueueQuestionAnswer(bool yes) {
    std::lock_guard lock(mutex_);
    questionAnswers_.push_back(yes);
}

void RecordingJobView::QueueSaveAsAnswer(const std::string& path) {
    std::lock_guard lock(mutex_);
    saveAsAnswers_.push_back(path);
}

void RecordingJobView::SetRadioCheck(int controlId, int state) {
    std::lock_guard lock(mutex_);
    radioChecks_[controlId] = state;
}

std::vector<std::string> RecordingJobView::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<RecordingJobView::Message> RecordingJobView::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingJobView::SaveAsRequests() const {
    std::lock_guard lock(mutex_);
    return saveAsRequests_;
}

std::size_t RecordingJobView::RowCount() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

std::string RecordingJobView::RowText(std::size_t row, int column) const {
    std::lock_guard lock(mutex_);
    if (row >= rows_.size() || column < 0 || static_cast<std::size_t>(column) >= rows_[row].size())
        return {};
    return rows_[row][column];
}

std::string RecordingJobView::RowToolTip(std::size_t row) const {
    std::lock_guard lock(mutex_);
    return row < rowToolTips_.size() ? rowToolTips_[row] : std::string();
}

bool RecordingJobView::IsEnabled(int controlId) const {
    std::lock_guard lock(mutex_);
    auto it = enabled_.find(controlId);
    // A control that never had an EnableControl call counts as enabled.
    return it == enabled_.end() || it->second;
}

std::optional<RadioSkin> RecordingJobView::Skin(int controlId) const {
    std::lock_guard lock(mutex_);
    auto it = skins_.find(controlId);
    if (it == skins_.end())
        return std::nullopt;
    return it->second;
}

bool RecordingJobView::TimerRunning() const {
    std::lock_guard lock(mutex_);
    return timerRunning_;
}

unsigned RecordingJobView::TimerPeriod() const {
    std::lock_guard lock(mutex_);
    return timerPeriod_;
}

std::string RecordingJobView::ProcessedCounter() const {
    std::lock_guard lock(mutex_);
    return processed_;
}

std::string RecordingJobView::TotalCounter() const {
    std::lock_guard lock(mutex_);
    return total_;
}

bool RecordingStatusReport::SendMessage2UI(const std::string& text, StatusCode code, int value) {
    // A save-as request is answered through AskSaveAs, which records it itself. The check comes
    // before taking mutex_ because AskSaveAs locks it too. The result says whether an answer could
    // be read, so an empty-text answer still counts as delivered.
    if (code == StatusCode::SaveAsRequest)
        return AskSaveAs(text).has_value();
    std::lock_guard lock(mutex_);
    statuses_.push_back({text, code, value});
    // The status is kept even when delivery is set to fail, so tests see what was attempted.
    return !deliveryFails_;
}

std::optional<std::string> RecordingStatusReport::AskSaveAs(const std::string& proposedPath) {
    std::lock_guard lock(mutex_);
    // The request is logged with value 1 whether or not it can be answered.
    statuses_.push_back({proposedPath, StatusCode::SaveAsRequest, 1});
    if (deliveryFails_)
        return std::nullopt;
    // An empty but present answer is the default; nullopt comes only from a failing delivery or a
    // queued nullopt.
    std::optional<std::string> answer = std::string();
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    return answer;
}

void RecordingStatusReport::QueueSaveAsAnswer(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

void RecordingStatusReport::SetDeliveryFails(bool fails) {
    std::lock_guard lock(mutex_);
    deliveryFails_ = fails;
}

std::vector<RecordingStatusReport::Status> RecordingStatusReport::Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<StatusCode> RecordingStatusReport::Codes() const {
    std::lock_guard lock(mutex_);
    std::vector<StatusCode> codes;
    // Codes come in the order the statuses were recorded.
    for (const auto& s : statuses_)
        codes.push_back(s.code);
    return codes;
}

void ScriptedPasswordPrompt::QueuePassword(std::optional<std::string> password) {
    std::lock_guard lock(mutex_);
    passwords_.push_back(std::move(password));
}

std::optional<std::string> ScriptedPasswordPrompt::AskPassword(int operationType) {
    std::lock_guard lock(mutex_);
    // Each request is logged before the queue is checked, so a cancelled prompt still shows in
    // Asked().
    asked_.push_back(operationType);
    if (passwords_.empty())
        return std::nullopt;
    std::optional<std::string> password = std::move(passwords_.front());
    passwords_.pop_front();
    return password;
}

std::vector<int> ScriptedPasswordPrompt::Asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

}  // namespace operations
