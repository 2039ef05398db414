#pragma once
// The three ways a job reaches the outside: the job view (the main window),
// the status report (the job owner, over the status pipe in silent mode) and
// the password prompt. The operations know only these interfaces; the window
// and the pipe link implement them. Nothing here knows Qt or sockets.
#include <optional>
#include <string>

#include "operations/JobState.h"

class CKorvaneCrypter;

namespace operations {

// Controls of the main window the operations drive.
namespace control {
constexpr int kPathEdit = 1004;
constexpr int kBrowse = 1006;
constexpr int kItemList = 1007;
constexpr int kRadioFile = 1011;
constexpr int kRadioFolder = 1012;
constexpr int kStart = 1013;
constexpr int kStop = 1014;
constexpr int kProcessedCounter = 1017;
constexpr int kTotalCounter = 1018;
constexpr int kBack = 1041;
constexpr int kKeepOriginal = 1042;
constexpr int kKeepOriginalLabel = 1043;
}  // namespace control

// Timer that refreshes the archive percentage.
constexpr unsigned kProgressTimerId = 1600;

// Bitmaps of a skinned radio, in the order normal / down / over / disabled.
struct RadioSkin {
    int normal = 0;
    int down = 0;
    int over = 0;
    int disabled = 0;
};
constexpr RadioSkin kSkinRadioBusy{145, 146, 145, 146};
constexpr RadioSkin kSkinRadioIdle{147, 146, 147, 147};

enum class ViewMessage {
    Warning,      // OK
    Error,        // OK
    Information,  // OK
    Question,     // Yes / No
    Plain,        // OK, no icon, the application's title as caption
};

// The main window as the operations see it. Callable from any thread; the
// window carries each change out on its own thread while the caller waits.
// Message boxes carry the caption "Korvane" (Plain: the application's title).
class IJobView {
  public:
    virtual ~IJobView() = default;

    // Item list: a new row 0 with `path` in column 0; a column of row 0; all rows.
    virtual void InsertRowAtTop(const std::string& path) = 0;
    virtual void SetRowText(int column, const std::string& text) = 0;
    // The tooltip of row 0 (why its item failed).
    virtual void SetRowToolTip(const std::string&) {}
    virtual void DeleteAllRows() = 0;

    virtual std::string GetControlText(int controlId) = 0;
    virtual void SetControlText(int controlId, const std::string& text) = 0;
    virtual void EnableControl(int controlId, bool enable) = 0;
    virtual int GetRadioCheck(int controlId) = 0;  // 1 when checked
    virtual void SetRadioSkin(int controlId, const RadioSkin& skin) = 0;
    virtual void RedrawWindow() = 0;

    // Timer 1600.
    virtual void StartProgressTimer(unsigned periodMs) = 0;
    virtual void StopProgressTimer() = 0;

    // Modal message box; true when a question was answered Yes.
    virtual bool ShowMessage(ViewMessage kind, const std::string& text) = 0;

    virtual void SetProcessedCounter(const std::string& text) = 0;
    virtual void SetTotalCounter(const std::string& text) = 0;

    // The window's part of resetting for a new job (captions, enabled
    // controls, path box, list, counters); CKorvaneCryptDlg resets the job
    // state around these calls.
    virtual void ApplyOperationType(int operationType) = 0;
    virtual void ResetControls() = 0;

    // Brings the main window to the front (restored, the home page hidden,
    // the main window the current page): an open-path request does this.
    virtual void BringToFront() {}
    // Save dialog for a name that is taken: the path to use instead, or the
    // empty string when the user declined. The window pre-fills the name box
    // and the filter with "*." and the proposed name's extension (an empty
    // name box and "*.txt" when the name has none) and asks before overwriting.
    virtual std::string SaveAsDialog(const std::string& proposedPath) = 0;
};

// Where a job's statuses go.
class IStatusReport {
  public:
    virtual ~IStatusReport() = default;
    // Reports one status. False when it could not be delivered; the job goes
    // on either way. A SaveAsRequest sent this way drops the answer.
    virtual bool SendMessage2UI(const std::string& text, StatusCode code, int value) = 0;
    // Sends SaveAsRequest with `proposedPath` and waits for the job owner's
    // answer: its text (empty: declined), or nothing when no answer came (not
    // sent, not read, ended by a stop, or nothing leaves the process).
    virtual std::optional<std::string> AskSaveAs(const std::string& proposedPath) = 0;
    // A stop ends a wait for the job owner's save-as answer as if it had
    // declined. Called once the stop flags are raised; a wait that begins
    // after that ends at once.
    virtual void EndAnswerWait() {}
};

// The status a failed crypter result travels as: 6 -> AlreadyEncrypted,
// 7 -> NotContainer, 8 -> PasswordMismatch, 9 -> Cancelled,
// 10 -> VersionMismatch, any other -> ItemFailed.
StatusCode CrypterResultStatus(int crypterResult);

// Reports a crypter result as CrypterResultStatus says, VersionMismatch with
// the container's version text; 0 -> nothing.
void SendStatustoUI(IStatusReport& report, CKorvaneCrypter& crypter, int crypterResult,
                    const std::string& path);

// Asks for the job's password: the password confirmed, or nothing when the
// person cancelled.
class IPasswordPrompt {
  public:
    virtual ~IPasswordPrompt() = default;
    virtual std::optional<std::string> AskPassword(int operationType) = 0;
};

// Silent mode: no window. Does nothing; OK boxes answer OK, questions No, the
// save dialog declines and every control text reads empty.
class HeadlessJobView : public IJobView {
  public:
    void InsertRowAtTop(const std::string&) override {}
    void SetRowText(int, const std::string&) override {}
    void DeleteAllRows() override {}
    std::string GetControlText(int) override { return {}; }
    void SetControlText(int, const std::string&) override {}
    void EnableControl(int, bool) override {}
    int GetRadioCheck(int) override { return 0; }
    void SetRadioSkin(int, const RadioSkin&) override {}
    void RedrawWindow() override {}
    void StartProgressTimer(unsigned) override {}
    void StopProgressTimer() override {}
    bool ShowMessage(ViewMessage, const std::string&) override { return false; }
    void SetProcessedCounter(const std::string&) override {}
    void SetTotalCounter(const std::string&) override {}
    void ApplyOperationType(int) override {}
    void ResetControls() override {}
    std::string SaveAsDialog(const std::string&) override { return {}; }
};

// Window mode: nothing leaves the process and every report succeeds.
class NullStatusReport : public IStatusReport {
  public:
    bool SendMessage2UI(const std::string&, StatusCode, int) override { return true; }
    std::optional<std::string> AskSaveAs(const std::string&) override { return std::nullopt; }
};

}  // namespace operations
