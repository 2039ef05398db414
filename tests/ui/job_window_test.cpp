// The main window's states through a real small job: Start, Pause, Resume,
// Stop (No, refused while finalizing, Yes) and closing during a job.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "operations/CryptDlg.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "support/AppContext.h"
#include "ui/ControlId.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/PasswordDlg.h"
#include "ui/Resources.h"
#include "ui/SkinButton.h"

namespace ctl = operations::control;
using platform::MessageAnswer;

namespace {

// The expected look of the main window in one job state: Start's caption as a language key, plus
// whether Stop, Browse, Back and Keep original (with its label) are enabled. Expect requires Start
// itself to be enabled in every state.
struct Look {
    const char* caption;  // language key
    bool stop;
    bool browse;
    bool back;
    bool keep;
};

}  // namespace

class JobWindowTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    std::unique_ptr<uitest::MainWindowRig> rig_;
    // The exit code passed to either end callback. init resets it to -1, so -1 means the program
    // was never told to end.
    std::atomic<int> endedWith_{-1};
    // The number of messages recorded when the second end callback ran. closeDuringJob uses it to
    // show that the end came before any later message.
    std::atomic<std::size_t> boxesAtEnd_{0};
    std::string file_;
    // Set once a job has been started, so cleanup knows to wait for the worker's end event before
    // destroying the window.
    bool started_ = false;

    template <class T = QWidget>
    T* Ctl(int id) {
        return ui::FindControl<T>(rig_->wnd.get(), id);
    }

    // A failing QCOMPARE or QVERIFY here returns from this helper only. The calling test goes on
    // to its next line, though the failure is still recorded.
    void Expect(const Look& look) {
        QCOMPARE(Ctl<CxSkinButton>(ctl::kStart)->text(),
                 QString::fromStdString(GetAppString(look.caption)));
        QVERIFY(Ctl(ctl::kStart)->isEnabled());
        QCOMPARE(Ctl(ctl::kStop)->isEnabled(), look.stop);
        QCOMPARE(Ctl(ctl::kBrowse)->isEnabled(), look.browse);
        QCOMPARE(Ctl(ctl::kBack)->isEnabled(), look.back);
        QCOMPARE(Ctl(ctl::kKeepOriginal)->isEnabled(), look.keep);
        QCOMPARE(Ctl(ctl::kKeepOriginalLabel)->isEnabled(), look.keep);
    }

    // Start with a confirmed password, then Pause at once: the worker cannot
    // pass its first window call before the window thread runs again, so it
    // is held at its gate before the item.
    void StartAndPause() {
        // The password window takes this queued entry instead of waiting for input.
        CVexaPasswordDlg::QueueScriptedEntry(std::string("abc#12"));
        Ctl<CxSkinButton>(ctl::kStart)->click();
        // After the first click the job is already marked running.
        QVERIFY(rig_->dlg.job.jobRunning.load());
        started_ = true;
        // The second click on Start acts as Pause.
        Ctl<CxSkinButton>(ctl::kStart)->click();
        // Stop becomes enabled once the window has handled the pause; QTRY_VERIFY keeps running
        // the event loop until then.
        QTRY_VERIFY(Ctl(ctl::kStop)->isEnabled());
    }

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() {
        sandbox_ = uitest::NewSandbox(true);
        ui::ResetMessageBoxScript();
        CVexaPasswordDlg::ResetScriptedEntries();
        // Settings shared through the application context are reset for every test: not silent,
        // not a shell start, originals kept.
        support::App().silentMode = false;
        support::App().shellStart = false;
        support::App().keepOriginal = true;
        endedWith_ = -1;
        file_ = sandbox_->Path("data/report.txt");
        std::filesystem::create_directories(sandbox_->Path("data"));
        // 256 × 1024 = 262144 random bytes, generated from seed 7.
        testenv::WriteBytes(file_, testenv::RandomBytes(256 * 1024, 7));

        // The first callback records only the exit code; the second also records how many messages
        // had been shown at that moment.
        rig_ = std::make_unique<uitest::MainWindowRig>(
            app::InteractiveStart{}, [this](int code) { endedWith_ = code; },
            [this](int code) {
                boxesAtEnd_ = ui::ScriptedMessages().size();
                endedWith_ = code;
            });
        rig_->wnd->show();
        rig_->wnd->SetControlText(ctl::kPathEdit, file_);
    }
    void cleanup() {
        // The window goes only after the worker's last call on it.
        if (started_)
            QTRY_VERIFY_WITH_TIMEOUT(rig_->dlg.job.jobEndEvent.IsSet(), 20000);
        started_ = false;
        rig_.reset();
        sandbox_.reset();
    }

    void startPauseResumeToTheEnd() {
        // Idle enables Browse, Back and Keep original. Running and paused enable only Stop beside
        // Start and differ only in Start's caption.
        const Look idle{"IDS_STATIC_ENCRYPT", false, true, true, true};
        const Look running{"IDS_BUTTON_PAUSE", true, false, false, false};
        const Look paused{"IDS_BUTTON_RESUME", true, false, false, false};
        Expect(idle);

        StartAndPause();
        Expect(paused);
        QVERIFY(rig_->dlg.job.paused.load());
        // Pausing stops the progress timer.
        QVERIFY(!rig_->wnd->ProgressTimerActive());
        // While paused, the file radio button shows bitmap resource 145; after the job it shows
        // 147.
        QCOMPARE(Ctl<CxSkinButton>(ctl::kRadioFile)->Bitmap(CxSkinButton::kNormal).toImage(),
                 ui::LoadBitmapResource(145).toImage());
        QTest::qWait(100);
        // After 100 ms there is still no output file, so the worker really is held.
        QVERIFY(!testenv::Exists(sandbox_->Path("data/report_txt.KRVN")));  // held

        // Queued before Resume, so the success box at the end of the job has its answer ready.
        ui::QueueMessageBoxAnswer(MessageAnswer::Ok);  // the success message
        Ctl<CxSkinButton>(ctl::kStart)->click();       // Resume
        Expect(running);
        QVERIFY(rig_->wnd->ProgressTimerActive());
        // Resuming restarts the progress timer with a period of 2000 ms.
        QCOMPARE(rig_->wnd->ProgressTimerPeriod(), 2000);

        // jobRunning turning false is not enough on its own. The end event marks the worker's last
        // call on the window, and only after it is the idle look final.
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->dlg.job.jobRunning.load(), 20000);
        QTRY_VERIFY(rig_->dlg.job.jobEndEvent.IsSet());  // the worker's last window call is done
        Expect(idle);
        QCOMPARE(uitest::MessageTexts(),
                 std::vector<std::string>{GetAppString("IDS_OPERATION_SUCCESS")});
        QVERIFY(testenv::Exists(sandbox_->Path("data/report_txt.KRVN")));
        QVERIFY(testenv::Exists(file_));  // kept, as the box says
        // The window is ready for the next job.
        QVERIFY(Ctl<QLineEdit>(ctl::kPathEdit)->text().isEmpty());
        QCOMPARE(rig_->wnd->RowCount(), 0);
        QCOMPARE(Ctl<QLabel>(ctl::kTotalCounter)->text(), QString("0"));
        QCOMPARE(Ctl<CxSkinButton>(ctl::kRadioFile)->Bitmap(CxSkinButton::kNormal).toImage(),
                 ui::LoadBitmapResource(147).toImage());
        // A finished job never ends the program.
        QCOMPARE(endedWith_.load(), -1);
    }

    void stopNoThenRefusedWhileFinalizingThenYes() {
        StartAndPause();
        ui::QueueMessageBoxAnswer(MessageAnswer::No);
        // No to the stop question: the job stays running and paused.
        Ctl<CxSkinButton>(ctl::kStop)->click();
        QVERIFY(rig_->dlg.job.jobRunning.load());
        Expect({"IDS_BUTTON_RESUME", true, false, false, false});

        // With finalizing forced on, Stop shows a warning instead of the question and sets no stop
        // request.
        rig_->dlg.job.finalizing = true;
        ui::QueueMessageBoxAnswer(MessageAnswer::Ok);
        Ctl<CxSkinButton>(ctl::kStop)->click();
        QVERIFY(rig_->dlg.job.jobRunning.load());
        QVERIFY(!rig_->dlg.job.stopRequested.load());
        rig_->dlg.job.finalizing = false;

        // Yes now stops the job, and the failure message that follows is answered with Ok.
        ui::QueueMessageBoxAnswer(MessageAnswer::Yes);
        ui::QueueMessageBoxAnswer(MessageAnswer::Ok);  // the failure message
        Ctl<CxSkinButton>(ctl::kStop)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->dlg.job.jobRunning.load(), 20000);
        QTRY_VERIFY(rig_->dlg.job.jobEndEvent.IsSet());  // the worker's last window call is done
        Expect({"IDS_STATIC_ENCRYPT", false, true, true, true});
        // The expected order: the question, the warning shown while finalizing, the question
        // again, then the failure.
        const std::vector<std::string> expected = {GetAppString("IDS_WANT_TO_STOP_ENC_PROCESS"),
                                                   GetAppString("IDS_OPERATION_IN_PROGRESS"),
                                                   GetAppString("IDS_WANT_TO_STOP_ENC_PROCESS"),
                                                   GetAppString("IDS_DATA_OPERATION_FAILED")};
        QCOMPARE(uitest::MessageTexts(), expected);
        QVERIFY(ui::ScriptedMessages()[1].kind == platform::MessageKind::Warning);
        // Nothing half-made is left; the original is untouched.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(sandbox_->Path("data")),
                               std::filesystem::directory_iterator()),
                 1L);
        QVERIFY(testenv::Exists(file_));
        QCOMPARE(endedWith_.load(), -1);
    }

    void aFailedRowKeepsItsTextAndShowsWhy() {
        // The fault stays in place until the job has ended and is cleared before the checks.
        platform::InjectWriteFaultAfter(1000);  // the disk is full while archiving
        CVexaPasswordDlg::QueueScriptedEntry(std::string("abc#12"));
        ui::QueueMessageBoxAnswer(MessageAnswer::Ok);  // the failure message
        Ctl<CxSkinButton>(ctl::kStart)->click();
        started_ = true;
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->dlg.job.jobRunning.load(), 20000);
        QTRY_VERIFY(rig_->dlg.job.jobEndEvent.IsSet());
        platform::ClearWriteFault();
        QCOMPARE(uitest::MessageTexts(),
                 std::vector<std::string>{GetAppString("IDS_DATA_OPERATION_FAILED")});
        // The failed item keeps its row, and column 1 shows the failed string.
        QCOMPARE(rig_->wnd->RowCount(), 1);
        QCOMPARE(rig_->wnd->CellText(0, 1),
                 QString::fromStdString(GetAppString("IDS_FAILED_STRING")));
        // In the system's words, which follow the window's locale.
        const QString why = QString::fromStdString(
            platform::SystemFailure("writing", sandbox_->Path("data/report.tmp"),
                                    platform::ErrorKind::NoSpace)
                .Sentence());
        // A path too long for its column shows whole above the reason.
        const QString pathTip =
            rig_->wnd->CellIsCut(0, 0) ? rig_->wnd->CellText(0, 0).trimmed() + "\n" + why : why;
        QCOMPARE(rig_->wnd->CellToolTip(0, 0), pathTip);
        QCOMPARE(rig_->wnd->CellToolTip(0, 1), why);
        QVERIFY(testenv::Exists(file_));
    }

    // Escape while a job runs asks the stop question; No lets the job go on
    // and the window stays.
    void escapeDuringJobAsksTheStopQuestion() {
        StartAndPause();
        ui::QueueMessageBoxAnswer(MessageAnswer::No);
        // Escape brings up the same stop question as Stop.
        QTest::keyClick(rig_->wnd.get(), Qt::Key_Escape);
        QCOMPARE(uitest::MessageTexts(),
                 std::vector<std::string>{GetAppString("IDS_WANT_TO_STOP_ENC_PROCESS")});
        QVERIFY(rig_->dlg.job.jobRunning.load());
        QVERIFY(rig_->wnd->isVisible());
        // Ok is queued for the success message before Resume lets the job finish.
        ui::QueueMessageBoxAnswer(MessageAnswer::Ok);
        Ctl<CxSkinButton>(ctl::kStart)->click();  // Resume
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->dlg.job.jobRunning.load(), 20000);
        QCOMPARE(endedWith_.load(), -1);
    }

    void closeDuringJob_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes: the process ends after the stop") << true;
        QTest::newRow("No: the job goes on, the window stays") << false;
    }
    void closeDuringJob() {
        QFETCH(bool, yes);
        StartAndPause();
        // The first answer goes to the stop question; the Ok goes to whichever message comes next.
        ui::QueueMessageBoxAnswer(yes ? MessageAnswer::Yes : MessageAnswer::No);
        ui::QueueMessageBoxAnswer(MessageAnswer::Ok);
        Ctl<CxSkinButton>(1024)->click();  // the close button
        if (yes) {
            QTRY_COMPARE_WITH_TIMEOUT(endedWith_.load(), 0, 20000);
            // Ended once the job had stopped, before any failure message.
            QCOMPARE(boxesAtEnd_.load(), std::size_t(1));
            QTRY_VERIFY(!rig_->dlg.job.jobRunning.load());
            return;
        }
        // No leaves no close request behind, so the end of the job does not close the window.
        QVERIFY(!rig_->dlg.job.closeRequested.load());
        QCOMPARE(endedWith_.load(), -1);
        Ctl<CxSkinButton>(ctl::kStart)->click();  // Resume
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->dlg.job.jobRunning.load(), 20000);
        QTRY_VERIFY(rig_->dlg.job.jobEndEvent.IsSet());  // the worker's last window call is done
        // Only the question and the success message, in that order.
        const std::vector<std::string> expected = {GetAppString("IDS_WANT_TO_STOP_ENC_PROCESS"),
                                                   GetAppString("IDS_OPERATION_SUCCESS")};
        QCOMPARE(uitest::MessageTexts(), expected);
        QCOMPARE(endedWith_.load(), -1);
        QVERIFY(rig_->wnd->isVisible());
    }
};

QTEST_MAIN(JobWindowTest)
#include "job_window_test.moc"
