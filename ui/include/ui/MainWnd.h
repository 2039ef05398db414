#pragma once
// The main window: the path box, Browse, Start / Pause / Resume, Stop, the
// keep-original box, the counters and the item list. It is the job view and
// the password prompt of the window-less main window object it shows, and
// carries out every call from the job's worker, the ticker or the pipe thread
// on its own thread while the caller waits.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "app/FrontEnd.h"
#include "operations/CryptDlg.h"
#include "operations/JobHooks.h"
#include "ui/DroppedPath.h"
#include "ui/JpegDialog.h"
#include "ui/Session.h"

class CAboutDlg;
class CColorStatic;
class CxSkinButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

// The footer both windows show: the footer message, " \u00AE ", the year.
std::string FooterText();

class CKorvaneCryptWnd : public CJpegDialog,
                         public operations::IJobView,
                         public operations::IPasswordPrompt {
    Q_OBJECT
  public:
    static constexpr int kTemplateId = 102;
    static constexpr int kAboutCommand = 16;  // the about entry's command id
    static constexpr const char* kTitle = "KorvaneCryptUtil";

    // Hooks itself into `dlg` as its job view and password prompt; the
    // destructor unhooks it. A top-level window of its own (no owner), so it
    // has its own taskbar entry.
    CKorvaneCryptWnd(operations::CKorvaneCryptDlg& dlg, ui::Session& session);
    ~CKorvaneCryptWnd() override;

    // The window's set-up, in order. With a preset path the job is not started
    // here: call StartPresetJob once the window is on show.
    void SetUp(const app::InteractiveStart& start);
    // For a preset path: disables the keep-original pair for a decryption and
    // presses Start (which asks for the password and starts the job).
    void StartPresetJob();
    // Puts the keyboard focus on the first control a user acts on (Browse).
    void FocusFirstControl();

    // Handlers.
    void OnBnClickedBrowse();
    void OnBnClickedCheckKeepOriginal();
    void OnBnClickedBack();
    void OnRadioClicked(int controlId);
    // A dropped file or folder (already checked): becomes the path, switching
    // the operation when the item calls for the other one. False, after the
    // refusal's message, when the drop was refused.
    bool OnDrop(const ui::DroppedPath& drop);
    // The path of an open-path request (a second copy's hand-over) that came
    // while the window was busy. Kept only while the password window asks
    // for a job that has not started: when that question is cancelled, this
    // path is opened as if it had come to an idle window (a later one
    // replaces it), rather than the program ending or going idle with it
    // dropped. Otherwise, as while a job runs, it is dropped.
    void OfferPath(int operationType, const std::string& path);
    void OnClose();
    // Command 16 (any of 16 to 31): the about box, modal to this window.
    void OnSysCommand(int commandId);

    // Width of a counter's label: characters x 6 + 18 pixels, the layout's own
    // rule. A text with characters beyond ASCII (accents, Devanagari, Chinese)
    // is also measured in `font` and gets the wider of the two.
    static int CounterLabelWidth(const QString& text, const QFont& font);
    // The about entry of the window's context menu; empty: no entry.
    QString AboutEntryText() const { return aboutText_; }
    // How the window ends the process when it is closed with no job (default
    // platform::EndProcess); tests record instead.
    void SetProcessEnder(std::function<void(int)> ender);

    bool ProgressTimerActive() const { return timer_.isActive(); }
    int ProgressTimerPeriod() const { return timer_.interval(); }
    int RowCount() const;
    QString CellText(int row, int column) const;
    QString CellToolTip(int row, int column) const;
    // True when a cell's text is wider than its column shows.
    bool CellIsCut(int row, int column) const;
    operations::CKorvaneCryptDlg& Dlg() { return dlg_; }

    // ---- Job view (any thread) ----
    void InsertRowAtTop(const std::string& path) override;
    void SetRowText(int column, const std::string& text) override;
    void SetRowToolTip(const std::string& text) override;
    void DeleteAllRows() override;
    std::string GetControlText(int controlId) override;
    void SetControlText(int controlId, const std::string& text) override;
    void EnableControl(int controlId, bool enable) override;
    int GetRadioCheck(int controlId) override;
    void SetRadioSkin(int controlId, const operations::RadioSkin& skin) override;
    void RedrawWindow() override;
    void StartProgressTimer(unsigned periodMs) override;
    void StopProgressTimer() override;
    bool ShowMessage(operations::ViewMessage kind, const std::string& text) override;
    void SetProcessedCounter(const std::string& text) override;
    void SetTotalCounter(const std::string& text) override;
    void ApplyOperationType(int operationType) override;
    void ResetControls() override;
    void BringToFront() override;
    std::string SaveAsDialog(const std::string& proposedPath) override;

    // ---- Password prompt (any thread) ----
    std::optional<std::string> AskPassword(int operationType) override;

  protected:
    void OnScaleChanged() override;
    void reject() override;  // Escape: see the handler
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct HandOver {
        int operationType;
        std::string path;
    };

    // Runs `body` on the window's thread; a caller on another thread waits.
    template <class F>
    auto OnWindowThread(F&& body) -> decltype(body());

    void BuildControls();
    void PlaceControls();
    void SetTexts();
    void ReadKeepOriginal();
    QWidget* Control(int id) const;
    void ShowAboutMenu(const QPoint& globalPos);
    // After a cancelled password: opens `handOver` once the cancelled Start
    // has returned.
    void TakeHandOver(const HandOver& handOver);
    // The top row's cell, made when missing.
    QTableWidgetItem* TopCell(int column);
    void SetCell(int column, const QString& text);
    void UpdateCellToolTip(QTableWidgetItem& item);

    operations::CKorvaneCryptDlg& dlg_;
    ui::Session& session_;
    app::InteractiveStart start_;
    std::function<void(int)> ender_;
    QString aboutText_;
    QTimer timer_;
    QPointer<CAboutDlg> about_;  // while the about box is up
    bool askingPassword_ = false;
    std::optional<HandOver> handOver_;  // offered while asking

    QLabel* logo_ = nullptr;
    QLabel* title_ = nullptr;
    CxSkinButton* close_ = nullptr;
    CxSkinButton* back_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* fileFrame_ = nullptr;
    CColorStatic* frameCaption_ = nullptr;
    QLineEdit* path_ = nullptr;
    CxSkinButton* browse_ = nullptr;
    QWidget* optionFrame_ = nullptr;
    CxSkinButton* radioFile_ = nullptr;
    CxSkinButton* radioFolder_ = nullptr;
    QLabel* labelFile_ = nullptr;
    QLabel* labelFolder_ = nullptr;
    QLabel* processedLabel_ = nullptr;
    CColorStatic* processed_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    CColorStatic* total_ = nullptr;
    CxSkinButton* startButton_ = nullptr;
    CxSkinButton* stop_ = nullptr;
    QCheckBox* keepOriginal_ = nullptr;
    QLabel* keepLabel_ = nullptr;
    QTableWidget* list_ = nullptr;
    QLabel* footer_ = nullptr;
};
