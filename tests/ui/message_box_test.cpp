// Message boxes of the windowed program: scripted answers, and real boxes
// raised from a worker thread on the GUI thread.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "TestEnv.h"
#include "platform/MessageBox.h"
#include "ui/Language.h"
#include "ui/MessageBoxService.h"

using platform::MessageAnswer;
using platform::MessageKind;

// Each test starts from a cleared script: Qt runs initTestCase once before all tests and init
// before each one.
class MessageBoxTest : public QObject {
    Q_OBJECT
  private slots:
    // Installed once for the whole run, so that platform::ShowMessageBox below is answered through
    // the ui queue or by a real QMessageBox.
    void initTestCase() { ui::InstallMessageBoxService(); }
    // Empties both the queued answers and the record of shown messages, so counts such as the two
    // entries checked later belong to this test alone.
    void init() { ui::ResetMessageBoxScript(); }

    // A box speaks the chosen language: its buttons and its icon's name from
    // the language file, Qt's own texts from Qt's translation where Qt has one
    // (Hindi has none).
    void boxesInTheChosenLanguage_data() {
        // The LanguageID written to the settings file; the rows use 0, 1, 2, 3 and 5, so IDs need
        // not be consecutive.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::addColumn<QString>("icon");
        // Whether Qt's own catalogue for that language should change Qt's strings; false for
        // English and for Hindi.
        QTest::addColumn<bool>("qtTranslated");
        QTest::newRow("English") << 0 << "Yes"
                                 << "No"
                                 << "Question" << false;
        QTest::newRow("Hindi") << 1 << "हाँ"
                               << "नहीं"
                               << "प्रश्न" << false;
        QTest::newRow("German") << 2 << "Ja"
                                << "Nein"
                                << "Frage" << true;
        QTest::newRow("Chinese") << 3 << "是"
                                 << "否"
                                 << "问题" << true;
        QTest::newRow("French") << 5 << "Oui"
                                << "Non"
                                << "Question" << true;
    }
    void boxesInTheChosenLanguage() {
        QFETCH(int, language);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        QFETCH(QString, icon);
        QFETCH(bool, qtTranslated);
        testenv::Sandbox sandbox(true);
        testenv::WriteFile(sandbox.ProgramDir() + "/KRVSETTINGS/ProductSettings.ini",
                           "[KRVSETTINGS]\nLanguageID=" + std::to_string(language) + "\n");
        // Runs after the settings file is written, so the translations it loads follow the row's
        // LanguageID.
        ui::InstallQtTranslations();
        QMessageBox box;
        ui::ConfigureMessageBox(box, "Stop?", "Korvane", MessageKind::Question);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), yes);
        QCOMPARE(box.button(QMessageBox::No)->text(), no);
        // Qt's internal icon label carries the icon's name as its accessible name, and that name
        // comes from the language file.
        QCOMPARE(box.findChild<QLabel*>("qt_msgboxex_icon_label")->accessibleName(), icon);
        // A string from Qt's own QFileDialog context: it differs from the English source text only
        // if a Qt translation was loaded.
        const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
        QCOMPARE(lookIn != QLatin1String("Look in:"), qtTranslated);
    }

    void queuedAnswersAreUsedInOrderAndRecorded() {
        ui::QueueMessageBoxAnswer(MessageAnswer::No);
        ui::QueueMessageBoxAnswer(MessageAnswer::Ok);
        // An empty caption is shown as "Korvane", as the record below confirms.
        QCOMPARE(platform::ShowMessageBox("Stop the operation?", "", MessageKind::Question),
                 MessageAnswer::No);
        MessageAnswer fromWorker = MessageAnswer::Yes;
        std::thread worker([&] {
            fromWorker = platform::ShowMessageBox("Failed", "Korvane Crypt", MessageKind::Error);
        });
        // Joining before the event loop runs is possible only because the queued answer needs no
        // box.
        worker.join();  // answered from the queue: no GUI thread needed
        QCOMPARE(fromWorker, MessageAnswer::Ok);
        // Both queued answers were consumed, one per call, in the order they were queued.
        QCOMPARE(ui::PendingMessageBoxAnswers(), std::size_t(0));

        const auto shown = ui::ScriptedMessages();
        QCOMPARE(shown.size(), std::size_t(2));
        QCOMPARE(shown[0].text, std::string("Stop the operation?"));
        QCOMPARE(shown[0].caption, std::string("Korvane"));
        QVERIFY(shown[0].kind == MessageKind::Question);
        QCOMPARE(shown[1].caption, std::string("Korvane Crypt"));
        QVERIFY(shown[1].kind == MessageKind::Error);
    }

    // Nothing is queued here, so a real modal box must appear, and only the GUI thread can click
    // it.
    void workerThreadBoxRunsOnGuiThread() {
        std::atomic<bool> done{false};
        std::atomic<bool> boxOnGuiThread{false};
        QString caption, text;
        QTimer answerer;
        // Polls every 10 ms and does nothing until a modal QMessageBox exists.
        connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxOnGuiThread = box->thread() == QThread::currentThread() &&
                             QThread::currentThread() == qApp->thread();
            caption = box->windowTitle();
            text = box->text();
            // Clicking Yes closes the box, and the worker's ShowMessageBox returns Yes.
            box->button(QMessageBox::Yes)->click();
        });
        answerer.start(10);
        MessageAnswer answer = MessageAnswer::Ok;
        std::thread worker([&] {
            answer = platform::ShowMessageBox("Replace the file?", "", MessageKind::Question);
            done = true;
        });
        // QTRY keeps processing events while it waits, which lets the worker's box open and the
        // timer fire; joining first would leave the main thread unable to show it.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        worker.join();
        QCOMPARE(answer, MessageAnswer::Yes);
        QVERIFY(boxOnGuiThread.load());
        QCOMPARE(caption, QString("Korvane"));
        QCOMPARE(text, QString("Replace the file?"));
        // Real boxes are not added to the scripted record.
        QVERIFY(ui::ScriptedMessages().empty());
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
