/*
 * Builds the fixtures that the window tests share. A sandbox is made and the log's cached folder
 * is reset so the log follows it. Rigs build the job owner and session first, then give references
 * to both to the main window or home page; member order means the window or page is destroyed
 * before them. Other helpers read the scripted message texts, check control geometry by id, write
 * the sandbox's language files and deliver mouse events straight to a widget.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>

#include "support/Log.h"
#include "ui/ControlId.h"
#include "ui/MessageBoxService.h"

namespace uitest {

std::unique_ptr<testenv::Sandbox> NewSandbox(bool withSettings) {
    auto sandbox = std::make_unique<testenv::Sandbox>(withSettings);
    // Reset after the sandbox exists, so the next log write finds the folder inside the new
    // sandbox.
    support::ResetLogCacheForTests();
    return sandbox;
}

MainWindowRig::MainWindowRig(const app::InteractiveStart& start,
                             std::function<void(int)> windowEnder,
                             std::function<void(int)> jobEnder) {
    // A null job ender leaves the job owner's own ender in place.
    if (jobEnder)
        dlg.SetProcessEnder(std::move(jobEnder));
    wnd = std::make_unique<CKorvaneCryptWnd>(dlg, session);
    wnd->SetProcessEnder(std::move(windowEnder));
    // SetUp comes last, after both enders are installed, so any end of the process it triggers
    // reaches the test's enders.
    wnd->SetUp(start);
}

HomePageRig::HomePageRig() : home(std::make_unique<CKrvaneCrptHPageDlg>(dlg, session)) {
    home->SetUp();
    home->show();
}

std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& box : ui::ScriptedMessages())
        texts.push_back(box.text);
    return texts;
}

// QVERIFY2 and QCOMPARE return from this helper on the first failure, so later places go
// unchecked; the failing id is shown in the message.
void ExpectPlaces(QWidget* root, std::initializer_list<std::pair<int, QRect>> places) {
    for (const auto& [id, rect] : places) {
        QWidget* control = ui::FindControl<QWidget>(root, id);
        QVERIFY2(control, qPrintable(QString::number(id)));
        QCOMPARE(control->geometry(), rect);
    }
}

void WriteLanguage(const testenv::Sandbox& sandbox,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
    // Writes the product settings file with its language entry and the language file with a
    // `[KRVSETTINGS]` section; `{{"A","b"}}` gives "[KRVSETTINGS]\nA=b\n".
    const std::string folder = sandbox.ProgramDir() + "/KRVSETTINGS";
    std::filesystem::create_directories(folder);
    testenv::WriteFile(folder + "/ProductSettings.ini", "[KRVSETTINGS]\nLanguageID=0\n");
    std::string text = "[KRVSETTINGS]\n";
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\n";
    testenv::WriteFile(folder + "/ENGLISH.INI", text);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // The global position comes from mapToGlobal of the local point, and sendEvent delivers the
    // event at once without hit-testing, so a point outside the widget still reaches it.
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace uitest
