#include "ui/PasswordDlg.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <deque>
#include <mutex>

#include "platform/MessageBox.h"
#include "support/AppContext.h"
#include "support/PasswordCarriage.h"
#include "ui/ColorStatic.h"
#include "ui/ControlId.h"
#include "ui/Fonts.h"
#include "ui/Language.h"
#include "ui/MessageBoxService.h"
#include "ui/PasswordField.h"
#include "ui/Resources.h"
#include "ui/SkinButton.h"

namespace {

struct ScriptedEntry {
    std::optional<std::string> entry;  // nullopt: Cancel
    std::optional<std::string> repeated;
};

struct EntryScript {
    std::mutex mutex;
    std::deque<ScriptedEntry> entries;
};

EntryScript& Entries() {
    static EntryScript script;
    return script;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor kBlack(0, 0, 0);
const QColor kTextDown(1, 0, 0);

// An encryption's window is this much taller: the second field and its
// caption go between the first field and the buttons.
constexpr int kRepeatRoom = 54;

}  // namespace

CVexaPasswordDlg::CVexaPasswordDlg(int operationType, QWidget* owner)
    : CJpegDialog(kTemplateId, owner), operationType_(operationType) {
    setModal(true);
    // Never shown (the window has no caption bar); it names the window for
    // the window system and for tests that look for it.
    setWindowTitle(QString::fromLatin1(kTitle));
    setFont(ui::fonts::DialogFont());
    ui::SetTextColor(*this, kBlack);
    SetUp();
}

void CVexaPasswordDlg::SetUp() {
    // A new password is typed twice: an encryption's window is taller.
    const bool twice = operationType_ == 1;
    const int below = twice ? kRepeatRoom : 0;
    // 1-2: the picture; without it the window works at its template size.
    if (LoadJpegResource(twice ? ui::res::kNewPasswordBackground : ui::res::kPasswordBackground)) {
        RenderPicture();
    } else {
        resize(327, 183 + below);
        platform::ShowMessageBox(
            ui::TextOr("IDS_FAILED_STRING", QStringLiteral("Failed")).toStdString(), "Korvane",
            platform::MessageKind::Error);
    }
    CutWindowRegion();

    // 3: the controls.
    title_ = new CColorStatic(this);
    ui::SetControlId(title_, 1025);
    title_->setGeometry(62, 12, 150, 25);
    title_->setFont(ui::fonts::ProductFont(18));
    title_->SetTextColor(QColor(255, 255, 255));
    title_->SetTransparent(true);
    title_->setText(Text(GetString("IDS_PASS_DLG_DEC_PASS")));

    close_ = new CxSkinButton(this);
    ui::SetControlId(close_, 1024);
    close_->setGeometry(290, 0, 26, 17);
    close_->LoadSkinBitmaps(ui::res::kCloseNormal, ui::res::kCloseNormal, ui::res::kCloseOver,
                            ui::res::kCloseNormal, ui::res::kCloseOver);
    close_->setAutoDefault(false);
    close_->setFocusPolicy(Qt::NoFocus);

    auto* frame = new QGroupBox(this);
    ui::SetControlId(frame, 1030);
    frame->setGeometry(25, 50, 275, 115 + below);

    prompt_ = new CColorStatic(this);
    ui::SetControlId(prompt_, 1034);
    prompt_->setGeometry(45, 70, 220, 25);
    prompt_->SetTextColor(kBlack);
    prompt_->SetTransparent(true);
    prompt_->setText(Text(GetString("IDS_PASS_DLG_ENTER_PASS")));

    password_ = new ui::PasswordField(this);
    ui::SetControlId(password_, 1015);
    password_->setGeometry(45, 90, 230, 25);
    password_->setMaxLength(kMaxTyped);
    // The prompt names the field for a screen reader.
    prompt_->setBuddy(password_);

    if (twice) {
        // The same kind of field: nothing typed reaches accessibility either.
        confirmCaption_ = new CColorStatic(this);
        ui::SetControlId(confirmCaption_, kConfirmCaptionId);
        confirmCaption_->setGeometry(45, 124, 220, 25);
        confirmCaption_->SetTextColor(kBlack);
        confirmCaption_->SetTransparent(true);
        confirmCaption_->setText(Text(GetString("IDS_PASS_DLG_CONFIRM_PASS")));

        confirm_ = new ui::PasswordField(this);
        ui::SetControlId(confirm_, kConfirmFieldId);
        confirm_->setGeometry(45, 144, 230, 25);
        confirm_->setMaxLength(kMaxTyped);
        confirmCaption_->setBuddy(confirm_);
    }

    ok_ = new CxSkinButton(Text(GetAppString("IDS_BUTTON_OK")), this);
    ui::SetControlId(ok_, 1032);
    ok_->setGeometry(145, 132 + below, 58, 21);
    ok_->LoadSkinBitmaps(ui::res::kPushNormal, ui::res::kPushNormal, ui::res::kPushOver,
                         ui::res::kPushNormal, 0);
    ok_->SetTextColors(kBlack, kTextDown, kTextDown);
    ok_->setDefault(true);

    cancel_ = new CxSkinButton(Text(GetAppString("IDS_REG_BUTTON_CANCEL")), this);
    ui::SetControlId(cancel_, 1033);
    cancel_->setGeometry(217, 132 + below, 58, 21);
    cancel_->LoadSkinBitmaps(ui::res::kPushNormal, ui::res::kPushNormal, ui::res::kPushOver,
                             ui::res::kPushNormal, 0);
    cancel_->SetTextColors(kBlack, kTextDown, kTextDown);
    cancel_->setAutoDefault(false);

    // Spoken names: the window's in words (its title is the lookup name),
    // the frame's and the close button's.
    setAccessibleName(title_->text());
    frame->setAccessibleName(prompt_->text());
    close_->setAccessibleName(ui::TextOr("IDS_BUTTON_CLOSE", QString()));
    if (confirm_) {
        setTabOrder(password_, confirm_);
        setTabOrder(confirm_, ok_);
    } else {
        setTabOrder(password_, ok_);
    }
    setTabOrder(ok_, cancel_);

    connect(ok_, &QPushButton::clicked, this, &CVexaPasswordDlg::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CVexaPasswordDlg::OnCancel);
    connect(close_, &QPushButton::clicked, this, &CVexaPasswordDlg::OnCancel);
    password_->setFocus();
}

std::string CVexaPasswordDlg::BrokenRule(int operationType, const QString& password) {
    if (operationType != 1)
        return {};
    // Lengths count UTF-16 units, as the field does.
    if (password.size() < 6)
        return "IDS_STATIC_FLDRLCKPSSWRD_VALID5";
    if (password.size() > 24)
        return "IDS_STATIC_FLDRLCKPSSWRD_VALID25";
    // A container made here must open from the silent mode too.
    if (!support::CarriedByEveryMode(
            std::u16string_view(reinterpret_cast<const char16_t*>(password.utf16()),
                                static_cast<std::size_t>(password.size()))))
        return "IDS_STATIC_FLDRLCKPSSWRD_VALIDCHARS";
    const QString special = QString::fromLatin1(kSpecialCharacters);
    bool hasSpecial = false;
    bool hasDigit = false;
    for (const QChar c : password) {
        hasSpecial = hasSpecial || special.contains(c);
        hasDigit = hasDigit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    if (!hasSpecial)
        return "IDS_STATIC_FLDRLCKPSSWRD_VALIDSPL";
    if (!hasDigit)
        return "IDS_STATIC_FLDRLCKPSSWRD_VALIDNUM";
    return {};
}

void CVexaPasswordDlg::OnOK() {
    const QString typed = password_->text();
    if (typed.isEmpty()) {
        password_->setFocus();
        return;
    }
    const std::string rule = BrokenRule(operationType_, typed);
    if (!rule.empty()) {
        Refuse(rule);
        return;
    }
    if (confirm_) {
        // Checked before anything starts: one typing slip would otherwise
        // lock the file under a password nobody knows.
        if (confirm_->text().isEmpty()) {
            confirm_->setFocus();
            return;
        }
        if (confirm_->text() != typed) {
            Refuse("IDS_PASS_DLG_PASS_MISMATCH");
            return;
        }
    }
    // Exactly as typed: no trimming.
    accepted_ = typed.toStdString();
    done(QDialog::Accepted);
}

void CVexaPasswordDlg::Refuse(const std::string& key) {
    // The box belongs to this window and opens over it, whichever window the
    // system thinks is active.
    ui::ShowMessageBoxOver(this, GetAppString(key), GetString("IDS_PRODUCT_NAME"),
                           platform::MessageKind::Information);
    password_->clear();
    if (confirm_)
        confirm_->clear();
    password_->setFocus();
}

void CVexaPasswordDlg::OnCancel() {
    done(QDialog::Rejected);
}

// Escape cancels, as Cancel does.
void CVexaPasswordDlg::reject() {
    OnCancel();
}

void CVexaPasswordDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    done(QDialog::Rejected);
}

int CVexaPasswordDlg::Open() {
    {
        EntryScript& script = Entries();
        std::unique_lock<std::mutex> lock(script.mutex);
        if (!script.entries.empty()) {
            while (!script.entries.empty()) {
                const ScriptedEntry next = script.entries.front();
                script.entries.pop_front();
                if (!next.entry)
                    return QDialog::Rejected;
                lock.unlock();
                // Cut at the fields' limit, as typing would be.
                password_->setText(QString::fromStdString(*next.entry));
                if (confirm_)
                    confirm_->setText(QString::fromStdString(next.repeated.value_or(*next.entry)));
                setResult(QDialog::Rejected);
                OnOK();
                if (result() == QDialog::Accepted)
                    return QDialog::Accepted;
                lock.lock();
            }
            return QDialog::Rejected;
        }
    }
    return exec();
}

void CVexaPasswordDlg::QueueScriptedEntry(std::optional<std::string> entry,
                                          std::optional<std::string> repeated) {
    EntryScript& script = Entries();
    std::lock_guard<std::mutex> lock(script.mutex);
    script.entries.push_back({std::move(entry), std::move(repeated)});
}

void CVexaPasswordDlg::ResetScriptedEntries() {
    EntryScript& script = Entries();
    std::lock_guard<std::mutex> lock(script.mutex);
    script.entries.clear();
}
