// The main window: set-up and places, the counter rule, the keep-original box
// and the registry, Browse and its refusals, the about entry, closing without
// a job, the save dialog and calls from other threads.
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <memory>
#include <thread>

#include "UiTestSupport.h"
#include "operations/CryptDlg.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "support/AppContext.h"
#include "support/Settings.h"
#include "ui/ControlId.h"
#include "ui/FileDialogService.h"
#include "ui/Fonts.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/Resources.h"
#include "ui/SkinButton.h"

namespace ctl = operations::control;

namespace {
// The registry key under which the keep-original value dwCrKeepOrg is read and written.
const char* const kKey = "SOFTWARE\\Korvane Antivirus";
}

class MainWindowTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    std::unique_ptr<uitest::MainWindowRig> rig_;
    // The exit codes passed to the rig's end callback, in call order. Tests compare the whole
    // list, so an extra or missing call fails.
    std::vector<int> endedWith_;

    // Each call replaces the previous rig with a new main window built from the given start.
    void Make(const app::InteractiveStart& start = {}) {
        rig_ = std::make_unique<uitest::MainWindowRig>(
            start, [this](int code) { endedWith_.push_back(code); });
    }
    // This helper dereferences rig_, so Make must have run first.
    template <class T = QWidget>
    T* Ctl(int id) {
        return ui::FindControl<T>(rig_->wnd.get(), id);
    }

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() {
        sandbox_ = uitest::NewSandbox(true);
        // keepOriginal is shared application state. It is reset here so that a value set by one
        // test does not carry into the next.
        support::App().keepOriginal = false;
        ui::ResetMessageBoxScript();
        ui::ResetFileDialogScript();
        endedWith_.clear();
    }
    void cleanup() {
        rig_.reset();
        sandbox_.reset();
    }

    void setUpPlacesTextsAndTitle() {
        Make();
        QCOMPARE(rig_->wnd->windowTitle(), QString("KorvaneCryptUtil"));
        // The size follows the same rule as the picture dialog: 3 pixels added to each side of the
        // 425 x 480 picture.
        QCOMPARE(rig_->wnd->size(), QSize(428, 483));  // picture 425 x 480 plus 3
        uitest::ExpectPlaces(rig_->wnd.get(),
                             {{1023, QRect(0, 0, 62, 36)},      {1025, QRect(65, 10, 250, 35)},
                              {1024, QRect(395, 0, 26, 17)},    {1041, QRect(20, 62, 30, 22)},
                              {1019, QRect(50, 58, 370, 33)},   {1021, QRect(20, 118, 380, 75)},
                              {1044, QRect(30, 118, 100, 20)},  {1004, QRect(40, 163, 250, 25)},
                              {1006, QRect(300, 165, 58, 21)},  {1020, QRect(30, 118, 150, 75)},
                              {1011, QRect(45, 138, 25, 25)},   {1012, QRect(150, 138, 25, 25)},
                              {1035, QRect(73, 138, 70, 25)},   {1036, QRect(178, 138, 70, 25)},
                              {1013, QRect(277, 245, 58, 21)},  {1014, QRect(343, 245, 58, 21)},
                              {1042, QRect(20, 250, 15, 15)},   {1043, QRect(40, 249, 150, 20)},
                              {1007, QRect(20, 275, 380, 165)}, {1026, QRect(20, 460, 320, 24)}});
        // A failure inside ExpectPlaces returns only from that helper. This check ends the test
        // there, instead of going on to texts on misplaced controls.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(Ctl<CxSkinButton>(1013)->text(), QString("Encrypt"));
        QCOMPARE(Ctl<CxSkinButton>(1014)->text(), QString("Stop"));
        QVERIFY(!Ctl(1014)->isEnabled());
        QCOMPARE(Ctl<QLabel>(1026)->text(), QString("Korvane \u00AE 2026"));
        QVERIFY(Ctl<CxSkinButton>(1011)->GetCheck());
        QVERIFY(!Ctl<CxSkinButton>(1012)->GetCheck());
        // The File / Folder choice is shown, named by its labels; the old
        // "Select Option" frame around it stays hidden.
        for (int shown : {1011, 1012, 1035, 1036}) {
            QVERIFY(Ctl(shown)->isVisibleTo(rig_->wnd.get()));
            QVERIFY(Ctl(shown)->isEnabled());
        }
        QCOMPARE(Ctl<QLabel>(1035)->text(), QString("File"));
        QCOMPARE(Ctl<QLabel>(1036)->text(), QString("Folder"));
        QVERIFY(Ctl(1020)->isHidden());
        QVERIFY(!Ctl(1020)->isEnabled());
        auto* list = Ctl<QTableWidget>(1007);
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QString("File Path"));
        // The first column is 200 wide and the second 175.
        QCOMPARE(list->columnWidth(0), 200);
        QCOMPARE(list->columnWidth(1), 175);
        QVERIFY(Ctl(1041)->isVisibleTo(rig_->wnd.get()));
        QCOMPARE(rig_->wnd->AboutEntryText(), QString("About Korvane Crypt..."));
    }

    void presetPathFillsTheBoxHidesBackAndDisablesKeepForDecrypt() {
        // This start fills the path box with its path. It also gives operation type 0, the Decrypt
        // caption on Start and a hidden Back button.
        Make({2, "/data/a.KRVN"});
        QCOMPARE(Ctl<QLineEdit>(1004)->text(), QString("/data/a.KRVN"));
        QCOMPARE(rig_->dlg.job.operationType.load(), 0);
        QCOMPARE(Ctl<CxSkinButton>(1013)->text(), QString("Decrypt"));
        QVERIFY(Ctl(1041)->isHidden());
        // The path does not exist, so StartPresetJob shows exactly one box, IDS_VALID_FILE,
        // answered with the queued OK. The keep-original box and its label are still disabled.
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);  // the file does not exist
        rig_->wnd->StartPresetJob();
        QVERIFY(!Ctl(1042)->isEnabled());
        QVERIFY(!Ctl(1043)->isEnabled());
        QCOMPARE(ui::ScriptedMessages().size(), std::size_t(1));
        QCOMPARE(ui::ScriptedMessages()[0].text, GetString("IDS_VALID_FILE"));
    }

    void counterFollowsItsLabel_data() {
        QTest::addColumn<QString>("label");
        // The ASCII row checks the exact position the rule gives; the measured rows check only
        // lower bounds.
        QTest::addColumn<bool>("measured");
        QTest::newRow("17 ASCII characters") << "Processed files :" << false;
        QTest::newRow("wide script")
            << QString::fromUtf8("已处理的文件数量已处理的文件数量:") << true;
        QTest::newRow("Devanagari") << QString::fromUtf8("संसाधित फ़ाइलें:") << true;
    }
    void counterFollowsItsLabel() {
        QFETCH(QString, label);
        QFETCH(bool, measured);
        uitest::WriteLanguage(*sandbox_, {{"IDS_FILES_PROCESSED", label.toStdString()},
                                          {"IDS_TOTAL_FILESTOTAL", "Total:"}});
        Make();
        // The rule places the counter 6 pixels per character plus 18 after the label's left edge
        // at 20. For 17 characters that is 20 + 102 + 18 = 140.
        const int rule = static_cast<int>(label.size()) * 6 + 18;
        QWidget* counter = Ctl(ctl::kProcessedCounter);
        if (!measured) {
            QCOMPARE(label.size(), 17);
            QCOMPARE(counter->x(), 140);  // 20 + 17 x 6 + 18
        } else {
            // The label text is measured in the font of control 1022, so the counter never starts
            // inside the drawn text, even for wide scripts.
            const int width = QFontMetrics(Ctl(1022)->font()).horizontalAdvance(label);
            QVERIFY(counter->x() >= 20 + rule);
            QVERIFY(counter->x() >= 20 + width);  // never over its label
        }
        // "Total:" has 6 characters, so its counter sits at 20 + 36 + 18 = 74.
        QCOMPARE(Ctl(ctl::kTotalCounter)->x(), 20 + 6 * 6 + 18);
    }

    void keepOriginalFromAndToTheRegistry_data() {
        QTest::addColumn<int>("stored");  // -1: no key at all
        QTest::addColumn<bool>("checked");
        QTest::newRow("1 reads as checked") << 1 << true;
        QTest::newRow("2 reads as clear") << 2 << false;
        QTest::newRow("0 reads as clear") << 0 << false;
        QTest::newRow("missing key") << -1 << false;
    }
    void keepOriginalFromAndToTheRegistry() {
        QFETCH(int, stored);
        QFETCH(bool, checked);
        // SetDword returns 0 on success. With -1 nothing is written, so the value is missing.
        if (stored >= 0)
            QCOMPARE(platform::reg::SetDword(kKey, "dwCrKeepOrg", stored), 0);
        // Setting the flag to true beforehand shows that only a stored value changes it. With the
        // value missing, the box reads clear but the flag stays true.
        support::App().keepOriginal = true;  // an unreadable value leaves it as it was
        Make();
        auto* box = Ctl<QCheckBox>(ctl::kKeepOriginal);
        QCOMPARE(box->isChecked(), checked);
        QCOMPARE(support::App().keepOriginal.load(), stored >= 0 ? checked : true);

        // Each click flips the box and the application flag and writes the registry value as 1
        // when checked, 0 when clear. Stored 2, for example, reads as clear, so the first click
        // writes 1 and the second writes 0.
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(box->isChecked(), !checked);
        QCOMPARE(support::App().keepOriginal.load(), !checked);
        QCOMPARE(platform::reg::QueryDword(kKey, "dwCrKeepOrg"),
                 std::optional<std::uint32_t>(!checked ? 1 : 0));
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(platform::reg::QueryDword(kKey, "dwCrKeepOrg"),
                 std::optional<std::uint32_t>(checked ? 1 : 0));
    }

    void browseFiltersAndRefusesNetworkPaths() {
        Make();
        auto* path = Ctl<QLineEdit>(ctl::kPathEdit);
        // Each Browse click takes the next queued answer: a local file, a network path, then two
        // cancels.
        ui::QueueFileDialogAnswer(sandbox_->Path("tmp/a.txt"));
        Ctl<CxSkinButton>(ctl::kBrowse)->click();
        QCOMPARE(path->text(), QString::fromStdString(sandbox_->Path("tmp/a.txt")));
        QVERIFY(!rig_->dlg.job.operationActive.load());

        // A path beginning with // is refused. The box keeps the previous path, and an error box
        // with caption Korvane shows IDS_NETWORK_PATH_NALLOW.
        ui::QueueFileDialogAnswer(std::string("//server/share/b.txt"));
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Ok);
        Ctl<CxSkinButton>(ctl::kBrowse)->click();
        QCOMPARE(path->text(), QString::fromStdString(sandbox_->Path("tmp/a.txt")));
        const auto boxes = ui::ScriptedMessages();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, GetString("IDS_NETWORK_PATH_NALLOW"));
        QCOMPARE(boxes[0].caption, std::string("Korvane"));
        QVERIFY(boxes[0].kind == platform::MessageKind::Error);

        ui::QueueFileDialogAnswer(std::nullopt);  // cancelled: nothing changes
        Ctl<CxSkinButton>(ctl::kBrowse)->click();
        QCOMPARE(path->text(), QString::fromStdString(sandbox_->Path("tmp/a.txt")));

        // Operation type 0 switches Browse's filter from *.* to *.KRVN*, as the fourth recorded
        // dialog shows.
        rig_->dlg.job.operationType = 0;
        ui::QueueFileDialogAnswer(std::nullopt);
        Ctl<CxSkinButton>(ctl::kBrowse)->click();

        const auto dialogs = ui::ScriptedFileDialogs();
        // All four clicks open a dialog, so four are recorded, including the refused and cancelled
        // ones.
        QCOMPARE(dialogs.size(), std::size_t(4));
        QVERIFY(dialogs[0].kind == ui::FileDialogKind::Open);
        QCOMPARE(dialogs[0].filterPattern, std::string("*.*"));
        // QtNameFilter turns the pattern *.* into Qt's "*" form under the label All Files.
        QCOMPARE(ui::QtNameFilter(dialogs[0]), std::string("All Files (*)"));
        QCOMPARE(dialogs[0].defaultSuffix, std::string("xls"));
        QVERIFY(dialogs[0].mustExist);
        QVERIFY(!dialogs[0].resolveLinks);
        QCOMPARE(dialogs[3].filterPattern, std::string("*.KRVN*"));
        QCOMPARE(ui::QtNameFilter(dialogs[3]), std::string("All Files (*.KRVN*)"));
    }

    void folderChoiceOffersTheFolderPicker() {
        Make();
        auto* file = Ctl<CxSkinButton>(ctl::kRadioFile);
        auto* folder = Ctl<CxSkinButton>(ctl::kRadioFolder);
        Ctl<QLineEdit>(ctl::kPathEdit)->setText("/x/y");
        folder->SetCheck(true);
        // OnRadioClicked is called after SetCheck, as a click would call it. It clears File and
        // empties the path box.
        rig_->wnd->OnRadioClicked(ctl::kRadioFolder);
        QVERIFY(!file->GetCheck());
        QVERIFY(Ctl<QLineEdit>(ctl::kPathEdit)->text().isEmpty());

        ui::QueueFileDialogAnswer(sandbox_->Path("tmp/"));
        Ctl<CxSkinButton>(ctl::kBrowse)->click();
        // The folder answer "tmp/" is shown without its trailing slash.
        QCOMPARE(Ctl<QLineEdit>(ctl::kPathEdit)->text(),
                 QString::fromStdString(sandbox_->Path("tmp")));
        const auto dialogs = ui::ScriptedFileDialogs();
        QVERIFY(dialogs.back().kind == ui::FileDialogKind::Folder);
        QCOMPARE(dialogs.back().title, std::string("Select Folder"));
    }

    void aboutEntryNeedsItsText() {
        // With this language file AboutEntryText comes back empty, whereas the default file gives
        // "About Korvane Crypt...".
        uitest::WriteLanguage(*sandbox_, {{"IDS_PRODUCT_NAME", "Korvane Crypt"}});
        Make();
        QVERIFY(rig_->wnd->AboutEntryText().isEmpty());
    }

    void closingWithoutJobEndsTheProcessAtOnce() {
        Make();
        rig_->wnd->show();
        // Closing with no job running calls the end callback with 0 at once, and no message box is
        // shown.
        Ctl<CxSkinButton>(1024)->click();
        QCOMPARE(endedWith_, std::vector<int>{0});
        // Escape ends the window only after setModal(true). The first Escape adds no code; the
        // second adds another 0.
        QTest::keyClick(rig_->wnd.get(), Qt::Key_Escape);  // not run modally: ignored
        QCOMPARE(endedWith_, std::vector<int>{0});
        rig_->wnd->setModal(true);
        QTest::keyClick(rig_->wnd.get(), Qt::Key_Escape);
        QCOMPARE(endedWith_, (std::vector<int>{0, 0}));
        QVERIFY(ui::ScriptedMessages().empty());
    }

    void saveDialogForATakenName() {
        Make();
        ui::QueueFileDialogAnswer(std::string("/data/other.KRVN"));
        ui::QueueFileDialogAnswer(std::nullopt);
        // declined starts non-empty so that the test can see a cancelled dialog set it to an empty
        // string.
        std::string chosen, declined = "x";
        // SaveAsDialog runs on a worker thread. The main thread keeps its event loop turning
        // inside QTRY until both queued answers are used, then joins the worker.
        std::thread worker([&] {
            chosen = rig_->wnd->SaveAsDialog("/data/report_docx.KRVN");
            declined = rig_->wnd->SaveAsDialog("/data/notes");
        });
        QTRY_VERIFY(ui::PendingFileDialogAnswers() == 0);
        worker.join();
        QCOMPARE(chosen, std::string("/data/other.KRVN"));
        QCOMPARE(declined, std::string());
        const auto dialogs = ui::ScriptedFileDialogs();
        QVERIFY(dialogs[0].kind == ui::FileDialogKind::Save);
        // For a .KRVN name the dialog starts with the name "*.KRVN", the same pattern, the suffix
        // KRVN and an overwrite prompt. For "notes", which has no extension, it gets no name, the
        // pattern *.txt and no suffix.
        QCOMPARE(dialogs[0].initialName, std::string("*.KRVN"));
        QCOMPARE(dialogs[0].filterPattern, std::string("*.KRVN"));
        QCOMPARE(dialogs[0].defaultSuffix, std::string("KRVN"));
        QVERIFY(dialogs[0].confirmOverwrite);
        QCOMPARE(dialogs[1].initialName, std::string());
        QCOMPARE(dialogs[1].filterPattern, std::string("*.txt"));
        QCOMPARE(dialogs[1].defaultSuffix, std::string());
        // Both open beside the item, not in the program's working folder.
        QCOMPARE(dialogs[0].initialFolder, std::string("/data"));
        QCOMPARE(dialogs[1].initialFolder, std::string("/data"));
    }

    // The save dialog as the toolkit shows it: it opens in the item's folder.
    // Browse's open dialog takes a typed bare name as typed: "README" is the
    // file README, not "README.xls" (which is not there).
    void fileDialogsAsTheToolkitShowsThem() {
        const std::string folder = sandbox_->Path("docs");
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        testenv::WriteFile(folder + "/README", "read me");
        ui::FileDialogRequest save;
        save.kind = ui::FileDialogKind::Save;
        save.initialFolder = folder;
        save.initialName = "*.KRVN";
        QFileDialog saveDialog;
        // The non-native dialog is used so its folder and its accept can be checked from the test.
        saveDialog.setOption(QFileDialog::DontUseNativeDialog);
        ui::ConfigureFileDialog(saveDialog, save);
        QCOMPARE(saveDialog.directory().absolutePath().toStdString(), folder);

        ui::FileDialogRequest open;
        open.kind = ui::FileDialogKind::Open;
        open.filterLabel = "All Files (*.*)";
        open.filterPattern = "*.*";
        // The default suffix xls must not be added to the typed "README", because a file by that
        // exact name exists.
        open.defaultSuffix = "xls";
        open.mustExist = true;
        open.initialFolder = folder;
        QFileDialog openDialog;
        openDialog.setOption(QFileDialog::DontUseNativeDialog);
        ui::ConfigureFileDialog(openDialog, open);
        openDialog.selectFile(QStringLiteral("README"));
        // What the dialog's Open button does (accept is protected in QFileDialog).
        QVERIFY(QMetaObject::invokeMethod(&openDialog, "accept", Qt::DirectConnection));
        QCOMPARE(openDialog.result(), int(QDialog::Accepted));
        const QStringList chosen = openDialog.selectedFiles();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.front().toStdString(), folder + "/README");
    }

    // The main window is a window of its own (taskbar entry), not a dialog
    // tied to another window; the disabled keep-original label looks
    // disabled.
    void ownWindowAndDisabledLabelLooksDisabled() {
        Make();
        rig_->wnd->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig_->wnd.get()));
        // A plain Qt::Window with no parent widget and no transient parent.
        QCOMPARE(rig_->wnd->windowType(), Qt::Window);
        QVERIFY(rig_->wnd->parentWidget() == nullptr);
        QVERIFY(rig_->wnd->windowHandle()->transientParent() == nullptr);

        auto* label = Ctl<QLabel>(ctl::kKeepOriginalLabel);
        QVERIFY(label);
        label->setText(QStringLiteral("Keep original file"));
        rig_->wnd->EnableControl(ctl::kKeepOriginalLabel, true);
        // The label is grabbed enabled and then disabled. The two images and the disabled and
        // active text colours of its palette must differ.
        const QImage enabled = label->grab().toImage();
        rig_->wnd->EnableControl(ctl::kKeepOriginalLabel, false);
        QVERIFY(!label->isEnabled());
        const QImage disabled = label->grab().toImage();
        QVERIFY2(enabled != disabled, "the disabled label is drawn like the enabled one");
        QVERIFY(label->palette().color(QPalette::Disabled, QPalette::WindowText) !=
                label->palette().color(QPalette::Active, QPalette::WindowText));
    }

    void callsFromOtherThreadsRunOnTheWindowThread() {
        Make();
        // Only done is atomic: the worker writes it while QTRY reads it. answer and caption are
        // read only after join.
        std::atomic<bool> done{false};
        bool answer = false;
        std::string caption;
        ui::QueueMessageBoxAnswer(platform::MessageAnswer::Yes);
        // Every call comes from the worker. Their effects are checked only after QTRY has run the
        // window thread's event loop until the worker finished.
        std::thread worker([&] {
            rig_->wnd->InsertRowAtTop("/data/a.txt");
            rig_->wnd->SetRowText(1, "Encrypting 5%");
            rig_->wnd->InsertRowAtTop("/data/b.txt");
            rig_->wnd->SetControlText(ctl::kStart, "Pause");
            caption = rig_->wnd->GetControlText(ctl::kStart);
            rig_->wnd->EnableControl(ctl::kBrowse, false);
            rig_->wnd->SetProcessedCounter("1");
            // The total counter shows " 2" exactly as given, leading space included.
            rig_->wnd->SetTotalCounter(" 2");
            // The busy skin sets the File radio's normal bitmap to bitmap resource 145.
            rig_->wnd->SetRadioSkin(ctl::kRadioFile, operations::kSkinRadioBusy);
            rig_->wnd->StartProgressTimer(500);
            // The queued Yes answers the question, so ShowMessage returns true. The box is
            // recorded with caption Korvane and kind Question.
            answer = rig_->wnd->ShowMessage(operations::ViewMessage::Question, "Stop?");
            done = true;
        });
        QTRY_VERIFY(done.load());
        worker.join();
        QCOMPARE(rig_->wnd->RowCount(), 2);
        QCOMPARE(rig_->wnd->CellText(0, 0), QString("/data/b.txt"));
        QCOMPARE(rig_->wnd->CellText(1, 1), QString("Encrypting 5%"));
        QCOMPARE(caption, std::string("Pause"));
        QVERIFY(!Ctl(ctl::kBrowse)->isEnabled());
        QCOMPARE(Ctl<QLabel>(ctl::kProcessedCounter)->text(), QString("1"));
        QCOMPARE(Ctl<QLabel>(ctl::kTotalCounter)->text(), QString(" 2"));
        QVERIFY(rig_->wnd->ProgressTimerActive());
        QCOMPARE(rig_->wnd->ProgressTimerPeriod(), 500);
        QVERIFY(answer);
        QCOMPARE(ui::ScriptedMessages()[0].caption, std::string("Korvane"));
        QVERIFY(ui::ScriptedMessages()[0].kind == platform::MessageKind::Question);
        QCOMPARE(Ctl<CxSkinButton>(ctl::kRadioFile)->Bitmap(CxSkinButton::kNormal).toImage(),
                 ui::LoadBitmapResource(145).toImage());

        // ApplyOperationType empties the list, sets both counters to "0" and puts the Encrypt
        // caption back on Start.
        rig_->dlg.ApplyOperationType();  // the reset a new job gets
        QCOMPARE(rig_->wnd->RowCount(), 0);
        QCOMPARE(Ctl<QLabel>(ctl::kProcessedCounter)->text(), QString("0"));
        QCOMPARE(Ctl<QLabel>(ctl::kTotalCounter)->text(), QString("0"));
        QCOMPARE(Ctl<CxSkinButton>(ctl::kStart)->text(), QString("Encrypt"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
