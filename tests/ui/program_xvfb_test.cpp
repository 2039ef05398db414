// The program under a real X server: a plain start opens the home page, and a
// second copy started with -ENC PATH makes the first copy's main window take
// that path and ask for the password. The password is typed with XTest, so the
// job that follows proves that the path reached the window.
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "TestEnv.h"
#include "XDisplay.h"

class ProgramXvfbTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    QProcess xvfb_;
    QProcess first_;
    QString display_;
    std::unique_ptr<uitest::XDisplay> x_;
    int MapState(const char* title) const { return x_->MapState(title); }

    QProcessEnvironment ChildEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }
    QString Program() const { return QString::fromStdString(testenv::BinDir() + "/KorvaneCrypt"); }

  private slots:
    void init() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("Xvfb is not installed");
        if (!QFileInfo::exists(Program()))
            QSKIP("the KorvaneCrypt program is not built (start-up not in this tree)");
        sandbox_ = std::make_unique<testenv::Sandbox>(true);
        // Xvfb picks a free display and writes its number to standard output.
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(xvfb_.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(xvfb_.canReadLine(), 20000);
        display_ = ":" + QString::fromLatin1(xvfb_.readLine()).trimmed();
        x_ = uitest::XDisplay::Open(display_.toStdString());
        QVERIFY(x_);
    }
    void cleanup() {
        // Our own connection goes first: Xlib ends a process whose server dies.
        x_.reset();
        for (QProcess* process : {&first_, &xvfb_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
        sandbox_.reset();
    }

    void homePageThenSecondCopyOpensThePath() {
        first_.setProcessEnvironment(ChildEnvironment());
        first_.start(Program(), {});
        QVERIFY(first_.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(MapState("KorvaneCrypt"), uitest::XDisplay::kViewable, 20000);
        QVERIFY(MapState("KorvaneCryptUtil") != uitest::XDisplay::kViewable);

        // A plain second copy only brings the first copy's page forward.
        QProcess plain;
        plain.setProcessEnvironment(ChildEnvironment());
        plain.start(Program(), {});
        QVERIFY(plain.waitForFinished(20000));
        QCOMPARE(plain.exitCode(), 0);
        QCOMPARE(MapState("KorvaneCrypt"), uitest::XDisplay::kViewable);

        const std::string file = sandbox_->Path("data/notes.txt");
        std::filesystem::create_directories(sandbox_->Path("data"));
        testenv::WriteFile(file, "Minutes of the meeting\n");

        QProcess second;
        second.setProcessEnvironment(ChildEnvironment());
        second.start(Program(), {"-ENC", QString::fromStdString(file)});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first_.state(), QProcess::Running);

        QTRY_COMPARE_WITH_TIMEOUT(MapState("KorvaneCryptPassword"), uitest::XDisplay::kViewable,
                                  20000);
        QCOMPARE(MapState("KorvaneCryptUtil"), uitest::XDisplay::kViewable);
        QVERIFY(MapState("KorvaneCrypt") != uitest::XDisplay::kViewable);

        // A new password, twice: Enter in the first field goes on to the second.
        QVERIFY(x_->TypeLine("abcde.1"));
        QVERIFY(x_->TypeLine("abcde.1"));
        QTRY_VERIFY_WITH_TIMEOUT(testenv::Exists(sandbox_->Path("data/notes_txt.KRVN")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(MapState("Korvane"), uitest::XDisplay::kViewable,
                                  20000);  // success
        QCOMPARE(first_.state(), QProcess::Running);
    }

    void invalidParametersAreShownInABox() {
        first_.setProcessEnvironment(ChildEnvironment());
        first_.start(Program(), {"-dec", "/data/a.KRVN"});  // "ENC"/"DEC" only in upper case
        QVERIFY(first_.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(MapState("Korvane"), uitest::XDisplay::kViewable, 20000);
        QVERIFY(MapState("KorvaneCrypt") != uitest::XDisplay::kViewable);
    }
};

QTEST_GUILESS_MAIN(ProgramXvfbTest)
#include "program_xvfb_test.moc"
