// Message boxes of the windowed program: scripted answers, and real boxes
// raised from a worker thread on the GUI thread.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/MessageBox.h"
#include "ui/MessageBoxService.h"

using platform::MessageAnswer;
using platform::MessageKind;

class MessageBoxTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    void init() { ui::ResetMessageBoxScript(); }

    void queuedAnswersAreUsedInOrderAndRecorded() {
        ui::QueueMessageBoxAnswer(MessageAnswer::No);
        ui::QueueMessageBoxAnswer(MessageAnswer::Ok);
        QCOMPARE(platform::ShowMessageBox("Stop the operation?", "", MessageKind::Question),
                 MessageAnswer::No);
        MessageAnswer fromWorker = MessageAnswer::Yes;
        std::thread worker([&] {
            fromWorker = platform::ShowMessageBox("Failed", "Korvane Crypt", MessageKind::Error);
        });
        worker.join();  // answered from the queue: no GUI thread needed
        QCOMPARE(fromWorker, MessageAnswer::Ok);
        QCOMPARE(ui::PendingMessageBoxAnswers(), std::size_t(0));

        const auto shown = ui::ScriptedMessages();
        QCOMPARE(shown.size(), std::size_t(2));
        QCOMPARE(shown[0].text, std::string("Stop the operation?"));
        QCOMPARE(shown[0].caption, std::string("Korvane"));
        QVERIFY(shown[0].kind == MessageKind::Question);
        QCOMPARE(shown[1].caption, std::string("Korvane Crypt"));
        QVERIFY(shown[1].kind == MessageKind::Error);
    }

    void workerThreadBoxRunsOnGuiThread() {
        std::atomic<bool> done{false};
        std::atomic<bool> boxOnGuiThread{false};
        QString caption, text;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxOnGuiThread = box->thread() == QThread::currentThread() &&
                             QThread::currentThread() == qApp->thread();
            caption = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        answerer.start(10);
        MessageAnswer answer = MessageAnswer::Ok;
        std::thread worker([&] {
            answer = platform::ShowMessageBox("Replace the file?", "", MessageKind::Question);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        worker.join();
        QCOMPARE(answer, MessageAnswer::Yes);
        QVERIFY(boxOnGuiThread.load());
        QCOMPARE(caption, QString("Korvane"));
        QCOMPARE(text, QString("Replace the file?"));
        QVERIFY(ui::ScriptedMessages().empty());
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
