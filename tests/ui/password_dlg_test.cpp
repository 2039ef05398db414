// The password window: the rules for encryption passwords (those every mode
// can carry), the double entry of a new password, decryption passwords, the
// empty field, Escape and the field's limit.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "UiTestSupport.h"
#include "platform/MessageBox.h"
#include "support/AppContext.h"
#include "ui/ControlId.h"
#include "ui/MessageBoxService.h"
#include "ui/PasswordDlg.h"
#include "ui/PasswordField.h"
#include "ui/SkinButton.h"

namespace {
// The language file for every test; refusal messages are compared against these texts, so each
// text names the rule that refused.
const std::vector<std::pair<std::string, std::string>> kTexts = {
    {"IDS_PRODUCT_NAME", "Korvane Crypt"},
    {"IDS_PASS_DLG_DEC_PASS", "Password"},
    {"IDS_PASS_DLG_ENTER_PASS", "Enter the password:"},
    {"IDS_PASS_DLG_CONFIRM_PASS", "Enter the password again:"},
    {"IDS_PASS_DLG_PASS_MISMATCH", "no match"},
    {"IDS_BUTTON_OK", "OK"},
    {"IDS_REG_BUTTON_CANCEL", "Cancel"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALID5", "at least 6"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALID25", "at most 24"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALIDSPL", "a special character"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALIDNUM", "a digit"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALIDCHARS", "no hyphen, no outer blank"},
};

// Returns null when the dialog has no control with that id, which is how the tests tell whether
// the confirmation field exists.
QLineEdit* Field(QWidget* dlg, int id) {
    return ui::FindControl<QLineEdit>(dlg, id);
}
}  // namespace

class PasswordDlgTest : public QObject {
    Q_OBJECT
  private:
    // A fresh sandbox for each test, created in init and destroyed in cleanup.
    std::unique_ptr<testenv::Sandbox> sandbox_;

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() {
        sandbox_ = uitest::NewSandbox(false);
        // The language is written before any dialog is built, so captions and messages come from
        // kTexts.
        uitest::WriteLanguage(*sandbox_, kTexts);
        ui::ResetMessageBoxScript();
    }
    void cleanup() { sandbox_.reset(); }

    void rules_data() {
        // 1 builds an encryption dialog and 0 a decryption one; the rules apply only to 1.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::newRow("5 characters, no special") << 1 << "abcd1"
                                                  << "at least 6";
        QTest::newRow("6 with special and digit") << 1 << "ab#de1"
                                                  << "";
        // The field accepts 25 characters, one more than allowed, so a too-long entry reaches the
        // check and is refused instead of being silently cut to a valid 24.
        QTest::newRow("25 typed") << 1 << "abcdefghij#1234567890abcd"
                                  << "at most 24";
        QTest::newRow("30 typed, cut at 25") << 1 << "abcdefghij#1234567890abcdefghi"
                                             << "at most 24";
        QTest::newRow("24 with special and digit") << 1 << "abcdefghij#1234567890abc"
                                                   << "";
        QTest::newRow("letters and digits") << 1 << "abcdef123"
                                            << "a special character";
        QTest::newRow("letters and specials") << 1 << "abc!def#"
                                              << "a digit";
        QTest::newRow("space is not special") << 1 << "abc def1"
                                              << "a special character";
        // Neither the double quote nor the backslash counts as special, so with only letters and a
        // digit the special-character rule refuses.
        QTest::newRow("quote and backslash are not special") << 1 << "ab\"c\\d1"
                                                             << "a special character";
        QTest::newRow("every special counts") << 1 << "abcde1<"
                                              << "";
        QTest::newRow("upper case not required") << 1 << "abcde~1"
                                                 << "";
        // What the silent command line cannot carry: a "-" (it splits the
        // tokens there) and blanks at either end (it trims them).
        QTest::newRow("hyphen, though special") << 1 << "pass-one1"
                                                << "no hyphen, no outer blank";
        QTest::newRow("leading blank") << 1 << " ab$12"
                                       << "no hyphen, no outer blank";
        QTest::newRow("trailing blank") << 1 << "ab$12 "
                                        << "no hyphen, no outer blank";
        // Only blanks at either end are refused; an inner blank is kept.
        QTest::newRow("inner blank kept as typed") << 1 << "ab $1 x"
                                                   << "";
        QTest::newRow("decrypt, one character") << 0 << "x"
                                                << "";
        QTest::newRow("decrypt, rules do not apply") << 0 << "abc"
                                                     << "";
        // An older container's password may hold anything.
        QTest::newRow("decrypt, hyphen and blanks kept as typed") << 0 << " pass-one1 "
                                                                  << "";
    }
    void rules() {
        QFETCH(int, operation);
        QFETCH(QString, typed);
        QFETCH(QString, message);

        CVexaPasswordDlg dlg(operation);
        dlg.show();
        // 1015 is the first password field in both kinds of dialog.
        auto* field = Field(&dlg, 1015);
        QVERIFY(field);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, typed);
        // Typing stops at 25 characters: for the 30-character row the field holds only the first
        // 25.
        QCOMPARE(field->text(), typed.left(25));
        if (auto* again = Field(&dlg, CVexaPasswordDlg::kConfirmFieldId))
            QTest::keyClicks(again, typed);  // the same twice: only the rules decide
        // Queued in advance so that a refusal box is answered at once instead of blocking; init
        // discards it when nothing is shown.
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
        QTest::keyClick(field, Qt::Key_Return);

        const auto shown = ui::ScriptedMessages();
        if (message.isEmpty()) {
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QVERIFY(!dlg.isVisible());
            // The accepted password is exactly what was typed, including inner blanks and, when
            // decrypting, hyphens and outer blanks.
            QCOMPARE(QString::fromStdString(dlg.Password()), typed);
            QCOMPARE(shown.size(), std::size_t(0));
        } else {
            QCOMPARE(shown.size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(shown[0].text), message);
            QCOMPARE(shown[0].caption, std::string("Korvane Crypt"));
            QVERIFY(shown[0].kind == platform::MessageKind::Information);
            QVERIFY(dlg.isVisible());
            // A refusal clears the entry and returns focus to the first field; the focus is
            // checked through three different queries.
            QVERIFY(field->text().isEmpty());
            if (auto* again = Field(&dlg, CVexaPasswordDlg::kConfirmFieldId))
                QVERIFY(again->text().isEmpty());
            QVERIFY(field->hasFocus() || QApplication::focusWidget() == field ||
                    dlg.focusWidget() == field);
            // Password() stays empty until the dialog accepts.
            QCOMPARE(dlg.Password(), std::string());
        }
    }

    // An encryption asks twice and refuses two entries that differ before
    // anything starts; a decryption asks once.
    void newPasswordTwice() {
        CVexaPasswordDlg dlg(1);
        dlg.show();
        auto* field = Field(&dlg, 1015);
        auto* again = Field(&dlg, CVexaPasswordDlg::kConfirmFieldId);
        QVERIFY(again);
        QCOMPARE(again->echoMode(), QLineEdit::Password);
        // The confirmation field is a PasswordField, not a plain QLineEdit, so its text is masked
        // for accessibility too.
        QVERIFY(qobject_cast<ui::PasswordField*>(again));  // masked to accessibility too
        // Both fields share the typed-length limit, so the two entries can match even at full
        // length.
        QCOMPARE(again->maxLength(), CVexaPasswordDlg::kMaxTyped);
        auto* caption = ui::FindControl<QLabel>(&dlg, CVexaPasswordDlg::kConfirmCaptionId);
        QVERIFY(caption);
        QCOMPARE(caption->text(), QString("Enter the password again:"));
        // The caption is the field's buddy, which ties the label text to the field.
        QCOMPARE(caption->buddy(), static_cast<QWidget*>(again));

        // Enter after the first entry goes on to the second, without a word.
        QTest::keyClicks(field, "abc#12");
        // Return in the first field only moves focus; the rules and the comparison run when Return
        // is pressed in the second.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(again));
        QCOMPARE(ui::ScriptedMessages().size(), std::size_t(0));

        // A slip in the second: refused, both emptied, back to the first.
        QTest::keyClicks(again, "abc#13");
        // Answers the "no match" box that the differing second entry raises.
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
        QTest::keyClick(again, Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        QCOMPARE(ui::ScriptedMessages().size(), std::size_t(1));
        QCOMPARE(ui::ScriptedMessages()[0].text, std::string("no match"));
        QCOMPARE(ui::ScriptedMessages()[0].caption, std::string("Korvane Crypt"));
        QVERIFY(field->text().isEmpty() && again->text().isEmpty());
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(field));
        QCOMPARE(dlg.Password(), std::string());

        // Tab goes from the first field to the second; the same twice is taken.
        QTest::keyClicks(field, "abc#12");
        // Tab also moves from the first field to the second.
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(again));
        QTest::keyClicks(again, "abc#12");
        QTest::keyClick(again, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.Password(), std::string("abc#12"));

        // Never shown: FindControl searches the children, so the decryption window can be checked
        // for absent controls without showing it.
        CVexaPasswordDlg decrypt(0);
        QVERIFY(!Field(&decrypt, CVexaPasswordDlg::kConfirmFieldId));
        QVERIFY(!ui::FindControl<QWidget>(&decrypt, CVexaPasswordDlg::kConfirmCaptionId));
    }

    void emptyFieldAndCancel() {
        CVexaPasswordDlg dlg(1);
        dlg.show();
        auto* field = ui::FindControl<QLineEdit>(&dlg, 1015);
        // Return in an empty field shows no message, so nothing needs to be queued; the dialog
        // stays open with focus in the field.
        QTest::keyClick(field, Qt::Key_Return);  // empty: no message, stays open
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(field));
        QCOMPARE(ui::ScriptedMessages().size(), std::size_t(0));

        QTest::keyClicks(field, "ab#de1");
        // 1033 is Cancel; even a valid typed password is dropped and Password() stays empty.
        ui::FindControl<CxSkinButton>(&dlg, 1033)->click();  // Cancel
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(dlg.Password(), std::string());

        CVexaPasswordDlg closed(0);
        closed.show();
        QTest::keyClicks(ui::FindControl<QLineEdit>(&closed, 1015), "x");
        // 1024, the close button, rejects in the same way.
        ui::FindControl<CxSkinButton>(&closed, 1024)->click();  // the close button
        QCOMPARE(closed.result(), int(QDialog::Rejected));
        QCOMPARE(closed.Password(), std::string());
    }

    void scriptedEntriesRetryUntilAccepted() {
        // Open consumes queued entries in order: "abc" is refused as too short (first message),
        // the differing pair as "no match" (second message), and the third is accepted; each
        // refusal uses one queued Ok.
        CVexaPasswordDlg::QueueScriptedEntry(std::string("abc"));
        CVexaPasswordDlg::QueueScriptedEntry(std::string("abc#12"), std::string("abc#21"));
        CVexaPasswordDlg::QueueScriptedEntry(std::string("abc#12"));
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
        CVexaPasswordDlg dlg(1);
        QCOMPARE(dlg.Open(), int(QDialog::Accepted));
        QCOMPARE(dlg.Password(), std::string("abc#12"));
        QCOMPARE(ui::ScriptedMessages().size(), std::size_t(2));
        QCOMPARE(ui::ScriptedMessages()[1].text, std::string("no match"));

        // A nullopt entry makes Open return Rejected without showing the window.
        CVexaPasswordDlg::QueueScriptedEntry(std::nullopt);
        CVexaPasswordDlg cancelled(0);
        QCOMPARE(cancelled.Open(), int(QDialog::Rejected));
    }

    void controlsAtTheirPlaces() {
        // A decryption's window as its template; an encryption's is 54 pixels
        // taller, the second field and its caption above the buttons.
        CVexaPasswordDlg decrypt(0);
        QCOMPARE(decrypt.size(), QSize(327, 183));  // picture 324 x 180 plus 3
        // Control id and expected geometry, relative to the dialog.
        uitest::ExpectPlaces(&decrypt, {{1025, QRect(62, 12, 150, 25)},
                                        {1024, QRect(290, 0, 26, 17)},
                                        {1030, QRect(25, 50, 275, 115)},
                                        {1034, QRect(45, 70, 220, 25)},
                                        {1015, QRect(45, 90, 230, 25)},
                                        {1032, QRect(145, 132, 58, 21)},
                                        {1033, QRect(217, 132, 58, 21)}});
        CVexaPasswordDlg encrypt(1);
        QCOMPARE(encrypt.size(), QSize(327, 237));  // picture 324 x 234 plus 3
        // Compared with the decryption window, 1030 grows from 115 to 169 and the buttons move
        // from y 132 to 186, both +54; the new pair 1035 and 1016 sits at 124 and 144, which is 70
        // and 90 plus 54.
        uitest::ExpectPlaces(&encrypt, {{1025, QRect(62, 12, 150, 25)},
                                        {1024, QRect(290, 0, 26, 17)},
                                        {1030, QRect(25, 50, 275, 169)},
                                        {1034, QRect(45, 70, 220, 25)},
                                        {1015, QRect(45, 90, 230, 25)},
                                        {1035, QRect(45, 124, 220, 25)},
                                        {1016, QRect(45, 144, 230, 25)},
                                        {1032, QRect(145, 186, 58, 21)},
                                        {1033, QRect(217, 186, 58, 21)}});
        // The lines below dereference the found button, so they run only when every control was
        // found in its place.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ui::FindControl<CxSkinButton>(&encrypt, 1032)->text(), QString("OK"));
        // OK is the default button, which is what lets Return in a field submit the dialog.
        QVERIFY(ui::FindControl<CxSkinButton>(&encrypt, 1032)->isDefault());
    }
};

// QTEST_MAIN creates the QApplication the dialogs need.
QTEST_MAIN(PasswordDlgTest)
#include "password_dlg_test.moc"
