#include "UiTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <filesystem>

namespace uitest {

void WriteLanguage(const testenv::Sandbox& sandbox,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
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
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace uitest
