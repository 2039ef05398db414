#pragma once
// The home page of an ordinary start: Encrypt and Decrypt. Choosing one hides
// the page and shows the main window set up for that operation.
#include <QString>
#include <memory>

#include "ui/DroppedPath.h"
#include "ui/JpegDialog.h"
#include "ui/Session.h"

class CColorStatic;
class CKorvaneCryptWnd;
class CxSkinButton;
class QLabel;

namespace operations {
class CKorvaneCryptDlg;
}

class CKrvaneCrptHPageDlg : public CJpegDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplateId = 150;
    static constexpr const char* kTitle = "KorvaneCrypt";
    static constexpr int kQuitCode = 18;

    // A top-level window of its own (no owner), with its own taskbar entry.
    CKrvaneCrptHPageDlg(operations::CKorvaneCryptDlg& dlg, ui::Session& session);
    ~CKrvaneCrptHPageDlg() override;

    // Set-up: picture, title, controls, texts; then the main window is made
    // (owned by this page) and set up hidden.
    void SetUp();

    void OnBnClickedEncrypt() { ChooseOperation(1); }
    void OnBnClickedDecrypt() { ChooseOperation(0); }
    void OnClose();
    // Message 1001 from a second copy: the current page comes to the front.
    void OnBringToFront();
    // A dropped file or folder (already checked): the main window comes up for
    // its operation (a container: decrypt) with it as the path. False, after
    // the refusal's message, when the drop was refused.
    bool OnDrop(const ui::DroppedPath& drop);

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void ChooseOperation(int operationType);

    operations::CKorvaneCryptDlg& dlg_;
    ui::Session& session_;
    QLabel* title_ = nullptr;
    CxSkinButton* close_ = nullptr;
    CColorStatic* description_ = nullptr;
    CxSkinButton* encrypt_ = nullptr;
    CxSkinButton* decrypt_ = nullptr;
    QLabel* footer_ = nullptr;
    // The main window: owned here but not a child, so it is a window of its
    // own rather than one tied to this page.
    std::unique_ptr<CKorvaneCryptWnd> mainWindow_;
};

namespace ui {
// Restores a window from the minimised state, raises it and makes it active.
void RaiseWindow(QWidget* window);
}  // namespace ui
