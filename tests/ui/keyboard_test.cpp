// The windows without a mouse: where the keyboard starts, the order Tab
// follows, and what a key does on a control of a window in a state (key,
// window, state -> what happens). The key goes to the control that has the
// keyboard focus, as it would from the keyboard.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <memory>

#include "UiTestSupport.h"
#include "support/AppContext.h"
#include "ui/AboutDlg.h"
#include "ui/ControlId.h"
#include "ui/FileDialogService.h"
#include "ui/MessageBoxService.h"
#include "ui/PasswordDlg.h"
#include "ui/SkinButton.h"

namespace {

// Reads the id of whichever widget has keyboard focus through ui::ControlId, so focus can be
// compared with the ids the tests expect.
int FocusedId() {
    return ui::ControlId(QApplication::focusWidget());
}

// The ids Tab visits from the focused control until it comes back to it.
std::vector<int> TabCycle(QWidget* window) {
    // The walk starts at the focused control and stops as soon as Tab brings focus back to it. The
    // vector therefore lists each stop once, in Tab order.
    std::vector<int> ids{FocusedId()};
    // The 20-step limit ends a walk in which Tab never returns to the start. The partial list then
    // fails the comparison instead of looping forever.
    for (int step = 0; step < 20; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (FocusedId() == ids.front())
            return ids;
        ids.push_back(FocusedId());
    }
    // Focus is read from the application, not from the window, so the argument has no effect.
    Q_UNUSED(window);
    return ids;
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    std::unique_ptr<uitest::HomePageRig> rig_;

    CKorvaneCryptWnd& Main() { return *rig_->session.mainWindow; }
    // The main window brought up by Encrypt, active.
    void OpenMain() {
        // Window activation is asynchronous, so QTRY waits until the main window is the active
        // one. The focus checks that follow depend on that.
        rig_->home->OnBnClickedEncrypt();
        Main().activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&Main()));
    }
    // Focus is given with a Tab reason and the key goes to that control, as it would from the
    // keyboard. QVERIFY2 returns only from Press, so the calling test carries on after a missing
    // control has been reported.
    void Press(QWidget* window, int id, Qt::Key key) {
        QWidget* control = ui::FindControl(window, id);
        QVERIFY2(control, std::to_string(id).c_str());
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, key);
    }

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    // Each test starts with a fresh sandbox, with empty message box, file dialog and password
    // scripts, and with silent mode off. It also gets a new home page that must be active before
    // the test runs.
    void init() {
        sandbox_ = uitest::NewSandbox(true);
        ui::ResetMessageBoxScript();
        ui::ResetFileDialogScript();
        CVexaPasswordDlg::ResetScriptedEntries();
        support::App().silentMode = false;
        rig_ = std::make_unique<uitest::HomePageRig>();
        rig_->home->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig_->home.get()));
    }
    void cleanup() {
        // The rig is destroyed before the sandbox it was built in.
        rig_.reset();
        sandbox_.reset();
    }

    // The keyboard starts on the first real control, never on a close button,
    // and Tab follows the reading order.
    void startAndTabOrder() {
        // Tab goes from Encrypt to Decrypt (1037) and then to the close button (1024), so the
        // close button is the last stop, never the first.
        QCOMPARE(FocusedId(), 1038);  // Encrypt files
        QCOMPARE(TabCycle(rig_->home.get()), (std::vector<int>{1038, 1037, 1024}));

        OpenMain();
        CKorvaneCryptWnd& main = Main();
        QCOMPARE(FocusedId(), 1006);  // Browse
        // Idle: Stop is disabled and skipped; the check box comes before Start.
        QCOMPARE(TabCycle(&main),
                 (std::vector<int>{1006, 1042, 1013, 1007, 1024, 1041, 1011, 1012, 1004}));

        // The password window built with 1 has the repeat field 1016. The one built with 0 below
        // has no repeat field, so Tab goes straight from 1015 to OK (1032) and then to Cancel
        // (1033).
        CVexaPasswordDlg password(1, &main);
        password.show();
        password.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&password));
        QCOMPARE(FocusedId(), 1015);  // the password field
        // A new password: its repetition comes next.
        QCOMPARE(TabCycle(&password), (std::vector<int>{1015, 1016, 1032, 1033}));
        password.hide();

        CVexaPasswordDlg once(0, &main);
        once.show();
        once.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&once));
        QCOMPARE(TabCycle(&once), (std::vector<int>{1015, 1032, 1033}));
    }

    void homePageKeys_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("operation");  // the main window's, -1: the page stays
        // Return and Space on Encrypt both bring up the main window with operation type 1. Keypad
        // Enter on Decrypt gives type 0. Escape leaves the home page showing.
        QTest::newRow("Enter on Encrypt") << 1038 << int(Qt::Key_Return) << 1;
        QTest::newRow("Space on Encrypt") << 1038 << int(Qt::Key_Space) << 1;
        QTest::newRow("Enter on Decrypt") << 1037 << int(Qt::Key_Enter) << 0;
        QTest::newRow("Escape on Encrypt") << 1038 << int(Qt::Key_Escape) << -1;
    }
    void homePageKeys() {
        QFETCH(int, control);
        QFETCH(int, key);
        QFETCH(int, operation);
        Press(rig_->home.get(), control, Qt::Key(key));
        // Exactly one of the two windows is visible afterwards: the home page when the key did
        // nothing, the main window otherwise.
        QCOMPARE(rig_->home->isVisible(), operation < 0);
        QCOMPARE(Main().isVisible(), operation >= 0);
        if (operation >= 0)
            QCOMPARE(rig_->dlg.job.operationType.load(), operation);
    }

    void closeButtonByKeyEndsThePage() {
        // Return on the close button hides the home page, as a click would.
        Press(rig_->home.get(), 1024, Qt::Key_Return);
        QVERIFY(!rig_->home->isVisible());
    }

    void mainWindowKeys_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome");
        // The outcome string picks which branch of checks mainWindowKeys runs. Space and Enter on
        // Folder share the "folder checked" outcome.
        QTest::newRow("Escape, idle") << 1006 << int(Qt::Key_Escape) << "home page";
        QTest::newRow("Enter on Back") << 1041 << int(Qt::Key_Return) << "home page";
        QTest::newRow("Enter on Browse") << 1006 << int(Qt::Key_Return) << "file dialog";
        QTest::newRow("Space on Folder") << 1012 << int(Qt::Key_Space) << "folder checked";
        QTest::newRow("Enter on Folder") << 1012 << int(Qt::Key_Return) << "folder checked";
        QTest::newRow("Space on the check box") << 1042 << int(Qt::Key_Space) << "keep toggled";
        QTest::newRow("F1") << 1006 << int(Qt::Key_F1) << "about box";
    }
    void mainWindowKeys() {
        QFETCH(int, control);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        OpenMain();
        CKorvaneCryptWnd& main = Main();
        // The box's state before the key, so that the "keep toggled" row can expect the opposite.
        auto* keep = ui::FindControl<QCheckBox>(&main, 1042);
        const bool kept = keep->isChecked();
        // A cancel answer is queued so that any file dialog the key opens returns at once without
        // a choice.
        ui::QueueFileDialogAnswer(std::nullopt);
        Press(&main, control, Qt::Key(key));
        if (outcome == "home page") {
            QVERIFY(rig_->home->isVisible());
            QVERIFY(!main.isVisible());
            QCOMPARE(rig_->session.currentPage.load(), ui::kPageHome);
        } else if (outcome == "file dialog") {
            QCOMPARE(ui::ScriptedFileDialogs().size(), std::size_t(1));
            QVERIFY(ui::ScriptedFileDialogs()[0].kind == ui::FileDialogKind::Open);
        } else if (outcome == "folder checked") {
            // Checking Folder clears File (1011), as radio buttons do.
            QVERIFY(ui::FindControl<CxSkinButton>(&main, 1012)->GetCheck());
            QVERIFY(!ui::FindControl<CxSkinButton>(&main, 1011)->GetCheck());
            // Browse now offers the folder picker.
            Press(&main, 1006, Qt::Key_Return);
            QCOMPARE(ui::ScriptedFileDialogs().size(), std::size_t(1));
            QVERIFY(ui::ScriptedFileDialogs()[0].kind == ui::FileDialogKind::Folder);
            QCOMPARE(ui::ScriptedFileDialogs()[0].title, std::string("Select Folder"));
        } else if (outcome == "keep toggled") {
            QCOMPARE(keep->isChecked(), !kept);
        } else if (outcome == "about box") {
            auto* about = main.findChild<CAboutDlg*>();
            QVERIFY(about && about->isVisible());
            QTest::keyClick(about, Qt::Key_Escape);  // Escape closes it
            QTRY_VERIFY(!main.findChild<CAboutDlg*>());
        }
        // Only the outcomes that reach Browse may record a file dialog; every other key must open
        // none.
        if (outcome != "file dialog" && outcome != "folder checked")
            QCOMPARE(ui::ScriptedFileDialogs().size(), std::size_t(0));
    }

    void passwordWindowKeys_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("repeated");  // typed into the second field too
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");  // -1: still open
        QTest::newRow("Escape in the field")
            << "abc#12" << true << 1015 << int(Qt::Key_Escape) << int(QDialog::Rejected);
        QTest::newRow("Enter on Cancel")
            << "abc#12" << true << 1033 << int(Qt::Key_Return) << int(QDialog::Rejected);
        QTest::newRow("Enter on OK")
            << "abc#12" << true << 1032 << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("Enter in the field")
            << "abc#12" << true << 1015 << int(Qt::Key_Enter) << int(QDialog::Accepted);
        QTest::newRow("Enter in the second field")
            << "abc#12" << true << 1016 << int(Qt::Key_Return) << int(QDialog::Accepted);
        // With the repeat field left empty, Enter in the first field keeps the window open. The
        // same happens when no password was typed at all.
        QTest::newRow("Enter in the field, the second empty")
            << "abc#12" << false << 1015 << int(Qt::Key_Return) << -1;
        QTest::newRow("Space on Cancel")
            << "abc#12" << true << 1033 << int(Qt::Key_Space) << int(QDialog::Rejected);
        QTest::newRow("Enter, empty field") << "" << false << 1015 << int(Qt::Key_Return) << -1;
    }
    void passwordWindowKeys() {
        QFETCH(QString, typed);
        QFETCH(bool, repeated);
        QFETCH(int, control);
        QFETCH(int, key);
        QFETCH(int, result);
        CVexaPasswordDlg password(1);
        password.show();
        // keyClicks types straight into the fields. Press then moves focus to the control under
        // test before sending the key.
        QTest::keyClicks(ui::FindControl<QLineEdit>(&password, 1015), typed);
        if (repeated)
            QTest::keyClicks(ui::FindControl<QLineEdit>(&password, 1016), typed);
        Press(&password, control, Qt::Key(key));
        // A result of -1 means the window stays visible; otherwise the dialog's result code must
        // equal the expected one.
        QCOMPARE(password.isVisible(), result < 0);
        if (result >= 0)
            QCOMPARE(password.result(), result);
        // Password() gives the typed text only after an accepted close. A rejected window or one
        // still open gives an empty string.
        QCOMPARE(password.Password(),
                 result == QDialog::Accepted ? typed.toStdString() : std::string());
        // None of these keys may raise a message box, not even the Enter presses that leave the
        // window open.
        QCOMPARE(ui::ScriptedMessages().size(), std::size_t(0));
    }

    // Escape answers a box as its way out: OK for a message, No for a question.
    void messageBoxEscape_data() {
        // kind is the platform::MessageKind passed to ConfigureMessageBox. answer is the standard
        // button that Escape must trigger.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        QTest::newRow("password rule")
            << int(platform::MessageKind::Information) << int(QMessageBox::Ok);
        QTest::newRow("stop question")
            << int(platform::MessageKind::Question) << int(QMessageBox::No);
    }
    void messageBoxEscape() {
        QFETCH(int, kind);
        QFETCH(int, answer);
        QMessageBox box;
        ui::ConfigureMessageBox(box, "text", "Korvane", platform::MessageKind(kind));
        box.show();
        QTest::keyClick(&box, Qt::Key_Escape);
        QVERIFY(!box.isVisible());
        // clickedButton records the button that Escape triggered. Mapping it back to a
        // StandardButton shows whether Ok or No was the escape button.
        QCOMPARE(box.standardButton(box.clickedButton()), QMessageBox::StandardButton(answer));
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
