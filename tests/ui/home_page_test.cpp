// The home page: Encrypt, Back and Decrypt; the raise request of a second copy.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "UiTestSupport.h"
#include "ipc/SecondInstance.h"
#include "operations/CryptDlg.h"
#include "platform/LocalPipe.h"
#include "support/AppContext.h"
#include "ui/ControlId.h"
#include "ui/HomePage.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/RaiseServer.h"
#include "ui/SkinButton.h"

namespace ctl = operations::control;

// Each test builds a fresh home page rig, which also creates the hidden main window the page
// opens. The message box service is installed once, and its script is reset for each test.
class HomePageTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    std::unique_ptr<uitest::HomePageRig> rig_;

    template <class T = QWidget>
    T* MainCtl(int id) {
        // Controls are looked up under the main window held by the session, not under the page.
        return ui::FindControl<T>(rig_->session.mainWindow, id);
    }

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() {
        sandbox_ = uitest::NewSandbox(true);
        ui::ResetMessageBoxScript();
        rig_ = std::make_unique<uitest::HomePageRig>();
    }
    void cleanup() {
        rig_.reset();
        sandbox_.reset();
    }

    void setUpMakesTheMainWindowHidden() {
        QCOMPARE(rig_->home->windowTitle(), QString("KorvaneCrypt"));
        QCOMPARE(rig_->home->size(), QSize(431, 483));
        QVERIFY(rig_->session.mainWindow);
        QVERIFY(!rig_->session.mainWindow->isVisible());
        // Both are windows of their own, each with its taskbar entry: not
        // dialogs, and the main window is not tied to the page.
        QCOMPARE(rig_->home->windowType(), Qt::Window);
        QCOMPARE(rig_->session.mainWindow->windowType(), Qt::Window);
        QVERIFY(rig_->session.mainWindow->parentWidget() == nullptr);
        QVERIFY(ui::FindControl<QLabel>(rig_->home.get(), 1025)->isHidden());
        // Each id must sit at exactly the given rectangle in page coordinates.
        uitest::ExpectPlaces(rig_->home.get(), {{1024, QRect(400, 5, 26, 17)},
                                                {1040, QRect(40, 140, 340, 90)},
                                                {1038, QRect(62, 220, 303, 93)},
                                                {1037, QRect(62, 333, 303, 93)},
                                                {1026, QRect(20, 461, 320, 24)}});
        // A failed comparison inside ExpectPlaces cannot end this function, so the test reads the
        // failed flag itself. The caption check then runs only on a correctly placed page.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ui::FindControl<CxSkinButton>(rig_->home.get(), 1038)->text(),
                 QString("Encrypt files"));
    }

    void encryptBackDecryptGivesAResetMainWindow() {
        // Control 1038 must open the main window with operationType 1, the Encrypt caption and
        // Keep original enabled.
        ui::FindControl<CxSkinButton>(rig_->home.get(), 1038)->click();
        CKorvaneCryptWnd* main = rig_->session.mainWindow;
        QVERIFY(main->isVisible());
        QVERIFY(!rig_->home->isVisible());
        QCOMPARE(rig_->session.currentPage.load(), ui::kPageMain);
        QCOMPARE(rig_->dlg.job.operationType.load(), 1);
        QCOMPARE(MainCtl<CxSkinButton>(ctl::kStart)->text(), QString("Encrypt"));
        QVERIFY(MainCtl(ctl::kKeepOriginal)->isEnabled());

        // Something left from a job.
        MainCtl<QLineEdit>(ctl::kPathEdit)->setText("/data/a.txt");
        // A filled path box, one table row and both counters, so the checks after Decrypt show
        // that the window was reset, not merely left empty.
        main->InsertRowAtTop("/data/a.txt");
        main->SetProcessedCounter("1");
        main->SetTotalCounter(" 1");

        // Back hides the main window and shows the page, and the session's current page follows.
        MainCtl<CxSkinButton>(ctl::kBack)->click();
        QVERIFY(!main->isVisible());
        QVERIFY(rig_->home->isVisible());
        QCOMPARE(rig_->session.currentPage.load(), ui::kPageHome);

        // Control 1037 must reopen the same main window with operationType 0. The path, rows and
        // counters are cleared, and Keep original, its label and Stop are disabled.
        ui::FindControl<CxSkinButton>(rig_->home.get(), 1037)->click();
        QVERIFY(main->isVisible());
        QCOMPARE(rig_->dlg.job.operationType.load(), 0);
        QCOMPARE(MainCtl<CxSkinButton>(ctl::kStart)->text(), QString("Decrypt"));
        QVERIFY(MainCtl<QLineEdit>(ctl::kPathEdit)->text().isEmpty());
        QCOMPARE(main->RowCount(), 0);
        QCOMPARE(MainCtl<QLabel>(ctl::kProcessedCounter)->text(), QString("0"));
        QCOMPARE(MainCtl<QLabel>(ctl::kTotalCounter)->text(), QString("0"));
        QVERIFY(!MainCtl(ctl::kKeepOriginal)->isEnabled());
        QVERIFY(!MainCtl(ctl::kKeepOriginalLabel)->isEnabled());
        QVERIFY(!MainCtl(ctl::kStop)->isEnabled());
    }

    void secondCopyRaisesTheCurrentPage() {
        int raised = 0;
        // The callback counts raises and asks the page to bring its current window forward. It
        // runs once for each raise message the server accepts.
        ui::RaiseServer server(rig_->home.get(), [&] {
            ++raised;
            rig_->home->OnBringToFront();
        });
        std::string error;
        QVERIFY2(server.Start(&error), error.c_str());
        // Only one copy serves the socket.
        ui::RaiseServer second(rig_->home.get(), [] {});
        // A second server on the same socket must fail to start while the first one serves it.
        QVERIFY(!second.Start());

        rig_->home->hide();
        QVERIFY(ipc::SendBringToFront());
        // The raise arrives through the event loop, so QTRY_COMPARE waits for the count.
        QTRY_COMPARE(raised, 1);
        QVERIFY(rig_->home->isVisible());

        ui::FindControl<CxSkinButton>(rig_->home.get(), 1038)->click();
        rig_->session.mainWindow->hide();
        // With the main window as the current page, the same raise must show the main window and
        // leave the page hidden.
        QVERIFY(ipc::SendBringToFront());
        QTRY_COMPARE(raised, 2);
        QVERIFY(rig_->session.mainWindow->isVisible());
        QVERIFY(!rig_->home->isVisible());  // the main window is the current page

        // Other numbers are not the raise message.
        platform::LocalSocket other = platform::LocalSocket::Connect(ipc::kBringToFrontSocketName);
        // A different four-byte message, sent straight over the socket, must not count as a raise.
        const unsigned char bytes[4] = {0xEA, 0x03, 0, 1};
        QVERIFY(other.SendAll(bytes, 4));
        other.Close();
        // A real raise sent afterwards is still counted, which shows the server keeps serving
        // after the other message.
        QVERIFY(ipc::SendBringToFront());
        QTRY_COMPARE(raised, 3);
        // A short wait then confirms the count stays at 3, so neither message produced a late
        // extra raise.
        QTest::qWait(50);
        QCOMPARE(raised, 3);
    }
};

QTEST_MAIN(HomePageTest)
#include "home_page_test.moc"
