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
#include "support/Log.h"
#include "ui/ControlId.h"
#include "ui/HomePage.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/RaiseServer.h"
#include "ui/SkinButton.h"

namespace ctl = operations::control;

class HomePageTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    std::unique_ptr<operations::CKorvaneCryptDlg> dlg_;
    std::unique_ptr<ui::Session> session_;
    std::unique_ptr<CKrvaneCrptHPageDlg> home_;

    template <class T = QWidget>
    T* MainCtl(int id) {
        return ui::FindControl<T>(session_->mainWindow, id);
    }

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() {
        sandbox_ = std::make_unique<testenv::Sandbox>(true);
        support::ResetLogCacheForTests();
        ui::ResetMessageBoxScript();
        dlg_ = std::make_unique<operations::CKorvaneCryptDlg>();
        session_ = std::make_unique<ui::Session>();
        home_ = std::make_unique<CKrvaneCrptHPageDlg>(*dlg_, *session_);
        home_->SetUp();
        home_->show();
    }
    void cleanup() {
        home_.reset();
        session_.reset();
        dlg_.reset();
        sandbox_.reset();
    }

    void setUpMakesTheMainWindowHidden() {
        QCOMPARE(home_->windowTitle(), QString("KorvaneCrypt"));
        QCOMPARE(home_->size(), QSize(431, 483));
        QVERIFY(session_->mainWindow);
        QVERIFY(!session_->mainWindow->isVisible());
        // Both are windows of their own, each with its taskbar entry: not
        // dialogs, and the main window is not tied to the page.
        QCOMPARE(home_->windowType(), Qt::Window);
        QCOMPARE(session_->mainWindow->windowType(), Qt::Window);
        QVERIFY(session_->mainWindow->parentWidget() == nullptr);
        QVERIFY(ui::FindControl<QLabel>(home_.get(), 1025)->isHidden());
        const std::pair<int, QRect> places[] = {{1024, QRect(400, 5, 26, 17)},
                                                {1040, QRect(40, 140, 340, 90)},
                                                {1038, QRect(62, 220, 303, 93)},
                                                {1037, QRect(62, 333, 303, 93)},
                                                {1026, QRect(20, 461, 320, 24)}};
        for (const auto& [id, rect] : places)
            QCOMPARE(ui::FindControl<QWidget>(home_.get(), id)->geometry(), rect);
        QCOMPARE(ui::FindControl<CxSkinButton>(home_.get(), 1038)->text(),
                 QString("Encrypt files"));
    }

    void encryptBackDecryptGivesAResetMainWindow() {
        ui::FindControl<CxSkinButton>(home_.get(), 1038)->click();
        CKorvaneCryptWnd* main = session_->mainWindow;
        QVERIFY(main->isVisible());
        QVERIFY(!home_->isVisible());
        QCOMPARE(session_->currentPage.load(), ui::kPageMain);
        QCOMPARE(dlg_->job.operationType.load(), 1);
        QCOMPARE(MainCtl<CxSkinButton>(ctl::kStart)->text(), QString("Encrypt"));
        QVERIFY(MainCtl(ctl::kKeepOriginal)->isEnabled());

        // Something left from a job.
        MainCtl<QLineEdit>(ctl::kPathEdit)->setText("/data/a.txt");
        main->InsertRowAtTop("/data/a.txt");
        main->SetProcessedCounter("1");
        main->SetTotalCounter(" 1");

        MainCtl<CxSkinButton>(ctl::kBack)->click();
        QVERIFY(!main->isVisible());
        QVERIFY(home_->isVisible());
        QCOMPARE(session_->currentPage.load(), ui::kPageHome);

        ui::FindControl<CxSkinButton>(home_.get(), 1037)->click();
        QVERIFY(main->isVisible());
        QCOMPARE(dlg_->job.operationType.load(), 0);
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
        ui::RaiseServer server(home_.get(), [&] {
            ++raised;
            home_->OnBringToFront();
        });
        std::string error;
        QVERIFY2(server.Start(&error), error.c_str());
        // Only one copy serves the socket.
        ui::RaiseServer second(home_.get(), [] {});
        QVERIFY(!second.Start());

        home_->hide();
        QVERIFY(ipc::SendBringToFront());
        QTRY_COMPARE(raised, 1);
        QVERIFY(home_->isVisible());

        ui::FindControl<CxSkinButton>(home_.get(), 1038)->click();
        session_->mainWindow->hide();
        QVERIFY(ipc::SendBringToFront());
        QTRY_COMPARE(raised, 2);
        QVERIFY(session_->mainWindow->isVisible());
        QVERIFY(!home_->isVisible());  // the main window is the current page

        // Other numbers are not the raise message.
        platform::LocalSocket other = platform::LocalSocket::Connect(ipc::kBringToFrontSocketName);
        const unsigned char bytes[4] = {0xEA, 0x03, 0, 1};
        QVERIFY(other.SendAll(bytes, 4));
        other.Close();
        QVERIFY(ipc::SendBringToFront());
        QTRY_COMPARE(raised, 3);
        QTest::qWait(50);
        QCOMPARE(raised, 3);
    }
};

QTEST_MAIN(HomePageTest)
#include "home_page_test.moc"
