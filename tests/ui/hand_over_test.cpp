// A second copy hands a path over (an open-path request) while the main
// window asks for the password of its own path. Cancel then takes the path
// handed over, where it used to end a program started for a path and drop
// that path; OK keeps the job it asked for. The request goes through the real
// pipe link, sent from a thread of its own as the pipe's connection thread
// sends it, while the password window is on show.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "UiTestSupport.h"
#include "ipc/PipeLink.h"
#include "ipc/PipeMessage.h"
#include "support/AppContext.h"
#include "support/JobVocabulary.h"
#include "ui/ControlId.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/PasswordDlg.h"
#include "ui/QtFrontEnd.h"
#include "ui/SkinButton.h"

namespace ctl = operations::control;

namespace {

// Runs `step` on the window thread while the calling thread waits.
bool OnWindow(const std::function<bool()>& step) {
    bool result = false;
    QMetaObject::invokeMethod(
        qApp, [&] { result = step(); }, Qt::BlockingQueuedConnection);
    return result;
}

CVexaPasswordDlg* ShownPasswordWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* password = qobject_cast<CVexaPasswordDlg*>(window);
        if (password && password->isVisible())
            return password;
    }
    return nullptr;
}

}  // namespace

class HandOverTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() {
        sandbox_ = uitest::NewSandbox(true);
        ui::ResetMessageBoxScript();
        CVexaPasswordDlg::ResetScriptedEntries();
        support::App().silentMode = false;
        support::App().keepOriginal = true;
    }
    void cleanup() {
        CVexaPasswordDlg::ResetScriptedEntries();
        support::App().shellStart = false;
        sandbox_.reset();
    }

    void cancelTakesThePathHandedOver_data() {
        QTest::addColumn<bool>("preset");        // started for a's path
        QTest::addColumn<bool>("handOver");      // b handed over while a's password is asked
        QTest::addColumn<bool>("confirmFirst");  // a's password: OK, else Cancel
        QTest::addColumn<int>("secondAnswer");   // b's password: 1 OK, 0 Cancel, -1 not asked
        QTest::addColumn<QString>("encrypted");  // the item encrypted, if any
        QTest::addColumn<bool>("ended");         // the program ended

        QTest::newRow("preset, Cancel, nothing handed over")
            << true << false << false << -1 << "" << true;
        QTest::newRow("preset, Cancel takes the path handed over")
            << true << true << false << 1 << "b" << false;
        QTest::newRow("preset, Cancel of that path's password ends the program")
            << true << true << false << 0 << "" << true;
        QTest::newRow("preset, OK keeps its own job") << true << true << true << -1 << "a" << false;
        QTest::newRow("from the home page, Cancel takes the path handed over")
            << false << true << false << 1 << "b" << false;
    }
    void cancelTakesThePathHandedOver() {
        QFETCH(bool, preset);
        QFETCH(bool, handOver);
        QFETCH(bool, confirmFirst);
        QFETCH(int, secondAnswer);
        QFETCH(QString, encrypted);
        QFETCH(bool, ended);

        std::filesystem::create_directories(sandbox_->Path("data"));
        const std::string a = sandbox_->Path("data/a.txt");
        const std::string b = sandbox_->Path("data/b.txt");
        testenv::WriteFile(a, "first");
        testenv::WriteFile(b, "handed over");
        support::App().shellStart = preset;
        app::InteractiveStart start;
        if (preset) {
            start.presetOperation = 1;
            start.presetPath = a;
        }
        std::atomic<int> endedWith{-1};
        uitest::MainWindowRig rig(
            start, [&](int code) { endedWith = code; }, [&](int code) { endedWith = code; });
        ipc::CKorvanePipeLink link(rig.dlg);
        ui::ConnectPipeLink(link, rig.session);
        rig.wnd->show();
        if (!preset)
            rig.wnd->SetControlText(ctl::kPathEdit, a);
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);  // the job's end

        // The second copy and the user, while a's password window is up.
        std::atomic<bool> helperDone{false};
        std::atomic<bool> sawWindow{false};
        std::thread helper([&] {
            for (int i = 0; i < 2000 && !sawWindow; ++i) {
                sawWindow = OnWindow([] { return ShownPasswordWindow() != nullptr; });
                if (!sawWindow)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (sawWindow) {
                if (handOver) {
                    ipc::PipeMessage request(ipc::kMessageOpenPath, support::kRequestEncrypt, 0);
                    request.SetText(b);
                    link.Handler().OnDataReceiveCallBack(&request);
                }
                // b's password window, if one comes, takes its answer from here.
                if (secondAnswer >= 0)
                    CVexaPasswordDlg::QueueScriptedEntry(
                        secondAnswer ? std::optional<std::string>("abc#12") : std::nullopt);
                OnWindow([&] {
                    CVexaPasswordDlg* password = ShownPasswordWindow();
                    if (confirmFirst) {
                        for (QLineEdit* field : password->findChildren<QLineEdit*>())
                            field->setText("abc#12");
                        ui::FindControl<CxSkinButton>(password, 1032)->click();
                    } else {
                        ui::FindControl<CxSkinButton>(password, 1033)->click();
                    }
                    return true;
                });
            }
            helperDone = true;
        });
        if (preset)
            rig.wnd->StartPresetJob();
        else
            ui::FindControl<CxSkinButton>(rig.wnd.get(), ctl::kStart)->click();
        QTRY_VERIFY_WITH_TIMEOUT(helperDone.load(), 30000);
        helper.join();
        QVERIFY(sawWindow.load());

        if (!encrypted.isEmpty()) {
            const std::string item = encrypted.toStdString();
            QTRY_VERIFY_WITH_TIMEOUT(testenv::Exists(sandbox_->Path("data/" + item + "_txt.KRVN")),
                                     20000);
            QTRY_VERIFY_WITH_TIMEOUT(!rig.dlg.job.operationActive.load(), 20000);
            QCOMPARE(uitest::MessageTexts().back(), GetAppString("IDS_OPERATION_SUCCESS"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(ended == (endedWith.load() == 0), 5000);
            QTest::qWait(100);  // nothing further happens
        }
        QCOMPARE(endedWith.load() == 0, ended);
        // Only the item named was encrypted; the other stays as it was.
        QCOMPARE(testenv::Exists(sandbox_->Path("data/a_txt.KRVN")), encrypted == "a");
        QCOMPARE(testenv::Exists(sandbox_->Path("data/b_txt.KRVN")), encrypted == "b");
        QCOMPARE(testenv::ReadFile(a), std::string("first"));
        QCOMPARE(testenv::ReadFile(b), std::string("handed over"));
        // Whether a program started for a path ends on Cancel is as before.
        QCOMPARE(support::App().shellStart.load(), preset);
        ui::DisconnectPipeLink(link);
    }
};

QTEST_MAIN(HandOverTest)
#include "hand_over_test.moc"
