// The password window: the rules for encryption passwords, decryption
// passwords, the empty field, Escape and the field's limit.
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "UiTestSupport.h"
#include "platform/MessageBox.h"
#include "support/AppContext.h"
#include "ui/ControlId.h"
#include "ui/MessageBoxService.h"
#include "ui/PasswordDlg.h"
#include "ui/SkinButton.h"

namespace {
const std::vector<std::pair<std::string, std::string>> kTexts = {
    {"IDS_PRODUCT_NAME", "Korvane Crypt"},
    {"IDS_PASS_DLG_DEC_PASS", "Password"},
    {"IDS_PASS_DLG_ENTER_PASS", "Enter the password:"},
    {"IDS_BUTTON_OK", "OK"},
    {"IDS_REG_BUTTON_CANCEL", "Cancel"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALID5", "at least 6"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALID25", "at most 24"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALIDSPL", "a special character"},
    {"IDS_STATIC_FLDRLCKPSSWRD_VALIDNUM", "a digit"},
};
}  // namespace

class PasswordDlgTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() {
        sandbox_ = uitest::NewSandbox(false);
        uitest::WriteLanguage(*sandbox_, kTexts);
        ui::ResetMessageBoxScript();
        support::App().password = "previous";
    }
    void cleanup() { sandbox_.reset(); }

    void rules_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::newRow("5 characters, no special") << 1 << "abcd1"
                                                  << "at least 6";
        QTest::newRow("6 with special and digit") << 1 << "ab#de1"
                                                  << "";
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
        QTest::newRow("quote and backslash are not special") << 1 << "ab\"c\\d1"
                                                             << "a special character";
        QTest::newRow("every special counts") << 1 << "abcde1<"
                                              << "";
        QTest::newRow("upper case not required") << 1 << "abcde~1"
                                                 << "";
        QTest::newRow("kept as typed, blanks too") << 1 << " ab$1 "
                                                   << "";
        QTest::newRow("decrypt, one character") << 0 << "x"
                                                << "";
        QTest::newRow("decrypt, rules do not apply") << 0 << "abc"
                                                     << "";
    }
    void rules() {
        QFETCH(int, operation);
        QFETCH(QString, typed);
        QFETCH(QString, message);

        CVexaPasswordDlg dlg(operation);
        dlg.show();
        auto* field = ui::FindControl<QLineEdit>(&dlg, 1015);
        QVERIFY(field);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed.left(25));
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
        QTest::keyClick(field, Qt::Key_Return);

        const auto shown = ui::ScriptedMessages();
        if (message.isEmpty()) {
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QVERIFY(!dlg.isVisible());
            QCOMPARE(QString::fromStdString(support::App().password), typed);
            QCOMPARE(shown.size(), std::size_t(0));
        } else {
            QCOMPARE(shown.size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(shown[0].text), message);
            QCOMPARE(shown[0].caption, std::string("Korvane Crypt"));
            QVERIFY(shown[0].kind == platform::MessageKind::Information);
            QVERIFY(dlg.isVisible());
            QVERIFY(field->text().isEmpty());
            QVERIFY(field->hasFocus() || QApplication::focusWidget() == field ||
                    dlg.focusWidget() == field);
            QCOMPARE(support::App().password, std::string("previous"));
        }
    }

    void emptyFieldAndCancel() {
        CVexaPasswordDlg dlg(1);
        dlg.show();
        auto* field = ui::FindControl<QLineEdit>(&dlg, 1015);
        QTest::keyClick(field, Qt::Key_Return);  // empty: no message, stays open
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(field));
        QCOMPARE(ui::ScriptedMessages().size(), std::size_t(0));

        QTest::keyClicks(field, "ab#de1");
        ui::FindControl<CxSkinButton>(&dlg, 1033)->click();  // Cancel
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(support::App().password, std::string("previous"));

        CVexaPasswordDlg closed(0);
        closed.show();
        QTest::keyClicks(ui::FindControl<QLineEdit>(&closed, 1015), "x");
        ui::FindControl<CxSkinButton>(&closed, 1024)->click();  // the close button
        QCOMPARE(closed.result(), int(QDialog::Rejected));
        QCOMPARE(support::App().password, std::string("previous"));
    }

    void scriptedEntriesRetryUntilAccepted() {
        CVexaPasswordDlg::QueueScriptedEntry(std::string("abc"));
        CVexaPasswordDlg::QueueScriptedEntry(std::string("abc#12"));
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
        CVexaPasswordDlg dlg(1);
        QCOMPARE(dlg.Open(), int(QDialog::Accepted));
        QCOMPARE(support::App().password, std::string("abc#12"));
        QCOMPARE(ui::ScriptedMessages().size(), std::size_t(1));

        CVexaPasswordDlg::QueueScriptedEntry(std::nullopt);
        CVexaPasswordDlg cancelled(0);
        QCOMPARE(cancelled.Open(), int(QDialog::Rejected));
    }

    void controlsAtTheirPlaces() {
        CVexaPasswordDlg dlg(1);
        QCOMPARE(dlg.size(), QSize(327, 183));  // picture 324 x 180 plus 3
        uitest::ExpectPlaces(&dlg, {{1025, QRect(62, 12, 150, 25)},
                                    {1024, QRect(290, 0, 26, 17)},
                                    {1030, QRect(25, 50, 275, 115)},
                                    {1034, QRect(45, 70, 220, 25)},
                                    {1015, QRect(45, 90, 230, 25)},
                                    {1032, QRect(145, 132, 58, 21)},
                                    {1033, QRect(217, 132, 58, 21)}});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ui::FindControl<CxSkinButton>(&dlg, 1032)->text(), QString("OK"));
        QVERIFY(ui::FindControl<CxSkinButton>(&dlg, 1032)->isDefault());
    }
};

QTEST_MAIN(PasswordDlgTest)
#include "password_dlg_test.moc"
