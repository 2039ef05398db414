// The windows for a listener on the accessibility bus (a11y_bus_check.py):
// every state of the gallery is put on show, active, in turn, in a sandbox of
// its own and the language given. Line protocol on standard input and output:
//   probe -> "state NAME"   a state is on show; the probe waits for a command
//   "next"                  go on to the next state
//   "type TEXT"             type TEXT into the focused control, key by key;
//                           answered with "typed"
//   "tab"                   press Tab on the focused control (the next field);
//                           answered with "tabbed"
//   "progress"              the job view reports progress as a job does
//                           (padded texts); answered with "reported"
//   "quit"                  stop walking
//   probe -> "end"          every state was visited
//   a11y_probe LANGUAGEID
#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "Gallery.h"
#include "TestEnv.h"
#include "operations/JobHooks.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"

namespace {

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

// The next command line, while the windows go on answering the bus.
std::string NextCommand() {
    static QSocketNotifier notifier(0, QSocketNotifier::Read);
    std::string line;
    bool ready = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { ready = true; });
    notifier.setEnabled(true);
    while (!ready && !QApplication::closingDown())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    notifier.setEnabled(false);
    QObject::disconnect(&notifier, nullptr, nullptr, nullptr);
    if (!std::getline(std::cin, line))
        return "quit";
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const int language = argc > 1 ? std::atoi(argv[1]) : 0;
    testenv::Sandbox sandbox(true);
    QApplication app(argc, argv);
    ui::InstallMessageBoxService();
    if (!ui::review::SelectLanguage(language))
        return 1;
    const bool finished = ui::review::VisitStates([&](const std::string& name, QWidget& window) {
        if (!QTest::qWaitForWindowActive(&window, 10000))
            std::cerr << "a11y_probe: " << name << " did not become active\n";
        Say("state " + name);
        for (;;) {
            const std::string command = NextCommand();
            if (command == "next")
                return true;
            if (command == "quit")
                return false;
            if (command.rfind("type ", 0) == 0) {
                QWidget* target = QApplication::focusWidget();
                if (target)
                    QTest::keyClicks(target, QString::fromStdString(command.substr(5)));
                QApplication::processEvents();
                Say(target ? "typed" : "nothing focused");
            } else if (command == "tab") {
                QWidget* target = QApplication::focusWidget();
                if (target) {
                    QTest::keyClick(target, Qt::Key_Tab);
                    // On a loaded machine the focus may move a little later;
                    // the next keys must reach the next field.
                    if (!QTest::qWaitFor([&] { return QApplication::focusWidget() != target; },
                                         5000))
                        std::cerr << "a11y_probe: Tab did not move the focus\n";
                }
                QApplication::processEvents();
                Say(target ? "tabbed" : "nothing focused");
            } else if (command == "progress") {
                auto* main = qobject_cast<CKorvaneCryptWnd*>(&window);
                if (main) {
                    operations::IJobView& view = *main;
                    view.SetRowText(1, " Encrypting 57% ");
                    view.SetProcessedCounter(" 3 ");
                }
                QApplication::processEvents();
                Say(main ? "reported" : "not the main window");
            } else {
                Say("unknown command");
            }
        }
    });
    if (finished)
        Say("end");
    return 0;
}
