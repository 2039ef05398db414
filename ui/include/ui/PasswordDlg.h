#pragma once
// The password window: asks for the password of one job. For an encryption the
// password is typed twice, must follow the rules below and is refused when the
// two differ; for a decryption it is typed once and any non-empty text is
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
    // The encryption's second field and its caption.
    static constexpr int kConfirmFieldId = 1016;
    static constexpr int kConfirmCaptionId = 1035;
    static constexpr const char* kTitle = "KorvaneCryptPassword";
    // The characters of which an encryption password needs at least one.
    static constexpr const char* kSpecialCharacters = "~`!@#$%^&*()_-+={}[]|?/.,':;<>";

    CVexaPasswordDlg(int operationType, QWidget* owner = nullptr);

    // Key of the message for the first rule a non-empty `password` breaks,
    // empty when it is accepted. (An empty field is refused before the rules,
    // without a message.) A new password must also be one that every way of
    // starting a job can carry (support::CarriedByEveryMode).
    static std::string BrokenRule(int operationType, const QString& password);

    // Modal: QDialog::Accepted when a password was accepted (Password()).
    // With scripted entries queued, those are entered in turn (as typed and
    // confirmed with Enter) instead of waiting for the user; nullopt stands for
    // Cancel, and running out of entries cancels.
    int Open();

    // An entry for the script: `entry` typed into the password field and, in
    // an encryption's window, `repeated` (by default the same text) into the
    // second one.
    static void QueueScriptedEntry(std::optional<std::string> entry,
                                   std::optional<std::string> repeated = std::nullopt);
    static void ResetScriptedEntries();

    // The OK handler (also reached with Enter). In an encryption's window an
    // accepted first entry with the second field still empty moves the focus
    // there; two entries that differ are refused with a message.
    void OnOK();
    void OnCancel();

    // The password accepted, exactly as typed; empty until one is.
    const std::string& Password() const { return accepted_; }

  protected:
    void reject() override;  // Escape: Cancel
    void closeEvent(QCloseEvent* event) override;

  private:
    void SetUp();
    // A refused entry: the message, both fields emptied, the first focused.
    void Refuse(const std::string& key);

    int operationType_;
    std::string accepted_;
    CColorStatic* title_ = nullptr;
    CColorStatic* prompt_ = nullptr;
    ui::PasswordField* password_ = nullptr;
    CColorStatic* confirmCaption_ = nullptr;  // encryption only
    ui::PasswordField* confirm_ = nullptr;    // encryption only
    CxSkinButton* ok_ = nullptr;
    CxSkinButton* cancel_ = nullptr;
    CxSkinButton* close_ = nullptr;
};
