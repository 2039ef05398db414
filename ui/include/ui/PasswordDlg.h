#pragma once
// The password window: asks for the password of one job. For an encryption the
// password must follow the rules below; for a decryption any non-empty text is
// accepted. An accepted password becomes the application's job password.
#include <QString>
#include <optional>
#include <string>

#include "ui/JpegDialog.h"

class CColorStatic;
class CxSkinButton;
namespace ui {
class PasswordField;
}

class CVexaPasswordDlg : public CJpegDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplateId = 149;
    static constexpr int kMaxTyped = 25;
    static constexpr const char* kTitle = "KorvaneCryptPassword";
    // The characters of which an encryption password needs at least one.
    static constexpr const char* kSpecialCharacters = "~`!@#$%^&*()_-+={}[]|?/.,':;<>";

    CVexaPasswordDlg(int operationType, QWidget* owner = nullptr);

    // Key of the message for the first rule a non-empty `password` breaks,
    // empty when it is accepted. (An empty field is refused before the rules,
    // without a message.)
    static std::string BrokenRule(int operationType, const QString& password);

    // Modal: QDialog::Accepted when a password was accepted and stored.
    // With scripted entries queued, those are entered in turn (as typed and
    // confirmed with Enter) instead of waiting for the user; nullopt stands for
    // Cancel, and running out of entries cancels.
    int Open();

    static void QueueScriptedEntry(std::optional<std::string> entry);
    static void ResetScriptedEntries();

    // The OK handler (also reached with Enter).
    void OnOK();
    void OnCancel();

  protected:
    void reject() override;  // Escape: Cancel
    void closeEvent(QCloseEvent* event) override;

  private:
    void SetUp();

    int operationType_;
    CColorStatic* title_ = nullptr;
    CColorStatic* prompt_ = nullptr;
    ui::PasswordField* password_ = nullptr;
    CxSkinButton* ok_ = nullptr;
    CxSkinButton* cancel_ = nullptr;
    CxSkinButton* close_ = nullptr;
};
