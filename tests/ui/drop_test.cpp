// Drag and drop on the home page and the main window: the dropped item
// becomes the path and decides the operation; Browse's checks refuse the same
// items, and nothing is taken while a job runs.
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <memory>

#include <sys/stat.h>

#include "UiTestSupport.h"
#include "operations/CryptDlg.h"
#include "support/AppContext.h"
#include "ui/ControlId.h"
#include "ui/HomePage.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/SkinButton.h"

namespace ctl = operations::control;

namespace {

// Wraps the URLs in a new mime object owned by the caller. DragAndDrop only borrows the raw
// pointer, so the object has to outlive both events built from it.
std::unique_ptr<QMimeData> Urls(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Each local path becomes a file URL, in the order given, so a two-path vector gives a two-item
// drag. A path is passed to fromLocalFile unchanged, trailing slash included.
std::unique_ptr<QMimeData> Files(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const auto& p : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    return Urls(urls);
}

// The drag enters, then the drop; true when the window took the drag.
bool DragAndDrop(QWidget* window, const QMimeData* data) {
    // One fixed point inside the window serves both events. The tests check only whether the drag
    // was taken, never where it landed.
    const QPoint at(200, 300);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // A refused enter ends the helper with false and no drop is sent. This is how the tests see
    // that a drag with nothing local in it is not taken at all.
    if (!enter.isAccepted())
        return false;
    // The drop's own acceptance is not read. A refused item therefore still returns true, and the
    // tests judge it by the message shown and by the unchanged path.
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return true;
}

}  // namespace

// For each test, init writes fresh files and builds a fresh home page rig. cleanup destroys the
// rig before the sandbox that holds those files.
class DropTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    std::unique_ptr<uitest::HomePageRig> rig_;
    // Paths inside the sandbox, set by init: a plain file, two files that start with different
    // container prefixes, and an empty folder.
    std::string plain_, container_, olderContainer_, folder_;

    // The main window comes from the rig's session, where set-up stores it; the tests never create
    // it themselves.
    CKorvaneCryptWnd* Main() { return rig_->session.mainWindow; }
    template <class T = QWidget>
    T* MainCtl(int id) {
        // Finds the control with the given id in the main window, cast to T. PathBox and
        // StartCaption use it to read the two things almost every drop check compares.
        return ui::FindControl<T>(Main(), id);
    }
    QString PathBox() { return MainCtl<QLineEdit>(ctl::kPathEdit)->text(); }
    QString StartCaption() { return MainCtl<CxSkinButton>(ctl::kStart)->text(); }

  private slots:
    // The message box service is installed once for all tests. init only resets its script of
    // queued answers and recorded messages.
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() {
        sandbox_ = uitest::NewSandbox(true);
        ui::ResetMessageBoxScript();
        plain_ = sandbox_->Path("report.pdf");
        // The content does not start like a container, so a drop of this file selects Encrypt.
        testenv::WriteFile(plain_, "not a container");
        // Classified by the magic, not by the name.
        container_ = sandbox_->Path("renamed container");
        // The file has no extension, yet a drop of it selects Decrypt, because the choice rests on
        // the leading bytes. The file is 7 + 1300 = 1307 bytes long.
        testenv::WriteFile(container_, "KRVANEE" + std::string(1300, 'x'));
        olderContainer_ = sandbox_->Path("old.KRVN");
        // A second prefix. This file is also expected to be taken as a container and to select
        // Decrypt.
        testenv::WriteFile(olderContainer_, "KORVANE" + std::string(1300, 'x'));
        folder_ = sandbox_->Path("folder");
        // An empty folder. On the home page it selects Encrypt; in the main window it keeps
        // whatever operation is current.
        mkdir(folder_.c_str(), 0755);
        rig_ = std::make_unique<uitest::HomePageRig>();
    }
    void cleanup() {
        // The rig goes first, while the files it was given still exist.
        rig_.reset();
        sandbox_.reset();
    }

    void homePageDropOpensTheMainWindowForTheItemsOperation() {
        struct Case {
            std::string path;
            int operation;
            QString caption;
        };
        // One row per kind of item. The folder row adds a trailing slash so the test can show that
        // the path box receives the folder without it.
        const Case cases[] = {
            {container_, operations::kOperationDecrypt, GetString("IDS_STATIC_DECRYPT").c_str()},
            {olderContainer_, operations::kOperationDecrypt,
             GetString("IDS_STATIC_DECRYPT").c_str()},
            {plain_, operations::kOperationEncrypt, GetString("IDS_STATIC_ENCRYPT").c_str()},
            {folder_ + "/", operations::kOperationEncrypt, GetString("IDS_STATIC_ENCRYPT").c_str()},
        };
        for (const Case& c : cases) {
            // Each case starts from the home page again, because the previous case left the main
            // window showing. The main window is hidden, the page shown and the session's current
            // page reset by hand.
            Main()->hide();
            rig_->home->show();
            rig_->session.currentPage = ui::kPageHome;
            const auto data = Files({c.path});
            // The drop must be taken. The page then hides itself and shows the main window, set up
            // for the dropped item.
            QVERIFY(DragAndDrop(rig_->home.get(), data.get()));
            QVERIFY2(Main()->isVisible(), c.path.c_str());
            QVERIFY(!rig_->home->isVisible());
            QCOMPARE(rig_->session.currentPage.load(), ui::kPageMain);
            QCOMPARE(rig_->dlg.job.operationType.load(), c.operation);
            QCOMPARE(StartCaption(), c.caption);
            // Worked case: folder_ + "/" ends in '/', so the box must show folder_ without the
            // slash. Every other path must appear exactly as dropped.
            const std::string expected = c.path.back() == '/' ? folder_ : c.path;
            QCOMPARE(PathBox().toStdString(), expected);
        }
        // None of the four drops may raise a message box.
        QVERIFY(ui::ScriptedMessages().empty());
    }

    // The main window opens where the page was, wherever the user put it,
    // after a drop as after the page's own buttons; not at the screen centre.
    void mainWindowTakesThePagesPlace_data() {
        // When true, the test drops the plain file on the page; when false, it clicks the page's
        // control 1038 instead.
        QTest::addColumn<bool>("drop");  // else the Encrypt button
        QTest::addColumn<QPoint>("moveBy");
        QTest::newRow("drop, page moved up left") << true << QPoint(-150, -40);
        QTest::newRow("drop, page moved down right") << true << QPoint(120, 60);
        QTest::newRow("Encrypt button, page moved") << false << QPoint(-90, 30);
    }
    void mainWindowTakesThePagesPlace() {
        QFETCH(bool, drop);
        QFETCH(QPoint, moveBy);
        CKrvaneCrptHPageDlg* home = rig_->home.get();
        // Read before the page moves. This is the main window's position from set-up, which must
        // differ from the page's new spot, so a main window that never moved would fail.
        const QPoint centred = Main()->pos();  // where set-up put it
        home->move(home->pos() + moveBy);
        const QPoint place = home->pos();
        // Guards the test itself: if the page landed where the main window already sat, the final
        // comparison would prove nothing.
        QVERIFY(place != centred);
        if (drop) {
            const auto data = Files({plain_});
            QVERIFY(DragAndDrop(home, data.get()));
        } else {
            ui::FindControl<CxSkinButton>(home, 1038)->click();
        }
        QVERIFY(Main()->isVisible());
        // The main window must sit exactly at the page's moved top-left corner, for both ways of
        // leaving the page.
        QCOMPARE(Main()->pos(), place);
    }

    void mainWindowDropSwitchesToTheItemsOperation() {
        // Opening the main window in Encrypt mode, with Keep original enabled, gives each drop
        // below a known operation to start from.
        ui::FindControl<CxSkinButton>(rig_->home.get(), 1038)->click();  // Encrypt
        QVERIFY(MainCtl<QCheckBox>(ctl::kKeepOriginal)->isEnabled());

        const auto container = Files({container_});
        // A container dropped on the open main window switches it to Decrypt, relabels Start and
        // disables Keep original.
        QVERIFY(DragAndDrop(Main(), container.get()));
        QCOMPARE(rig_->dlg.job.operationType.load(), operations::kOperationDecrypt);
        QCOMPARE(PathBox().toStdString(), container_);
        QCOMPARE(StartCaption(), QString::fromStdString(GetString("IDS_STATIC_DECRYPT")));
        QVERIFY(!MainCtl<QCheckBox>(ctl::kKeepOriginal)->isEnabled());

        // A folder keeps the window's operation.
        const auto folder = Files({folder_});
        QVERIFY(DragAndDrop(Main(), folder.get()));
        // Still Decrypt, the operation left by the container drop just before.
        QCOMPARE(rig_->dlg.job.operationType.load(), operations::kOperationDecrypt);
        QCOMPARE(PathBox().toStdString(), folder_);

        // A FIFO is never opened (that would hang the window): it is taken as it
        // is, as Browse would, and the job reports what it is.
        const std::string fifo = sandbox_->Path("pipe");
        // mkfifo returns 0 on success; a failure here stops the test before any drop.
        QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
        const auto pipe = Files({fifo});
        QVERIFY(DragAndDrop(Main(), pipe.get()));
        QCOMPARE(PathBox().toStdString(), fifo);
        // Like the folder, the pipe leaves the operation at Decrypt.
        QCOMPARE(rig_->dlg.job.operationType.load(), operations::kOperationDecrypt);

        const auto plain = Files({plain_});
        QVERIFY(DragAndDrop(Main(), plain.get()));
        // A plain file switches back to Encrypt and enables Keep original again, which shows the
        // switch works in both directions.
        QCOMPARE(rig_->dlg.job.operationType.load(), operations::kOperationEncrypt);
        QCOMPARE(PathBox().toStdString(), plain_);
        QVERIFY(MainCtl<QCheckBox>(ctl::kKeepOriginal)->isEnabled());
        // No drop in this sequence, the pipe included, may show a message.
        QVERIFY(ui::ScriptedMessages().empty());
    }

    // Each refusal names its reason and leaves the path and the page alone.
    void refusedDropsSayWhyAndChangeNothing() {
        // Opens the main window in Encrypt mode with the plain file chosen. Every refused drop
        // below must leave this state untouched.
        ui::FindControl<CxSkinButton>(rig_->home.get(), 1038)->click();
        const auto chosen = Files({plain_});
        QVERIFY(DragAndDrop(Main(), chosen.get()));

        struct Case {
            std::unique_ptr<QMimeData> data;
            const char* key;
        };
        // Three refusals, each paired with the message key it must show: a path that does not
        // exist, a path that starts with two slashes, and two items at once. Each data object is
        // reused for both windows.
        Case cases[] = {
            {Files({sandbox_->Path("missing.txt")}), "IDS_VALID_FILE"},
            {Files({"//server/share/a.txt"}), "IDS_NETWORK_PATH_NALLOW"},
            {Files({plain_, container_}), "IDS_DROP_ONE_ITEM"},
        };
        // The same refusals are tried first on the main window, then on the hidden home page. The
        // page must refuse them too and stay hidden.
        for (QWidget* window :
             {static_cast<QWidget*>(Main()), static_cast<QWidget*>(rig_->home.get())}) {
            for (Case& c : cases) {
                // A fresh script and a single queued Ok for each drop, so MessageTexts holds
                // exactly this drop's message.
                ui::ResetMessageBoxScript();
                ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
                QVERIFY(DragAndDrop(window, c.data.get()));
                // Exactly one message, the one for this case's key. The path and operation checks
                // that follow show that nothing was taken.
                QCOMPARE(uitest::MessageTexts(), std::vector<std::string>{GetAppString(c.key)});
                QCOMPARE(PathBox().toStdString(), plain_);
                QCOMPARE(rig_->dlg.job.operationType.load(), operations::kOperationEncrypt);
            }
        }
        // Refused drops on the home page must not bring it back into view.
        QVERIFY(!rig_->home->isVisible());

        // Nothing local to drop: the drag is not even taken.
        const auto web = Urls({QUrl("https://example.org/a.txt")});
        // An https URL has no local file, so the drag enter itself is refused on both windows.
        // DragAndDrop then returns false without sending a drop.
        QVERIFY(!DragAndDrop(Main(), web.get()));
        QVERIFY(!DragAndDrop(rig_->home.get(), web.get()));
    }

    void dropWhileAJobRunsIsRefused() {
        ui::FindControl<CxSkinButton>(rig_->home.get(), 1038)->click();
        const auto chosen = Files({plain_});
        QVERIFY(DragAndDrop(Main(), chosen.get()));
        // Set by hand so the window sees a job in progress. It is cleared again before the test
        // ends.
        rig_->dlg.job.operationActive = true;  // as from Start until the job's end
        const auto container = Files({container_});
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
        // The drag is still taken; the refusal comes as a message when the drop arrives.
        QVERIFY(DragAndDrop(Main(), container.get()));
        QCOMPARE(uitest::MessageTexts(),
                 std::vector<std::string>{GetAppString("IDS_DROP_JOB_RUNNING")});
        // The caption of the recorded box is checked too, not only its text.
        QCOMPARE(ui::ScriptedMessages()[0].caption, std::string("Korvane"));
        QCOMPARE(PathBox().toStdString(), plain_);
        QCOMPARE(rig_->dlg.job.operationType.load(), operations::kOperationEncrypt);
        rig_->dlg.job.operationActive = false;
    }
};

QTEST_MAIN(DropTest)
#include "drop_test.moc"
