#pragma once
// Helpers shared by the window tests.
#include <QEvent>
#include <QPoint>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "TestEnv.h"

namespace uitest {

// English language settings in the sandbox's program folder holding exactly
// these entries.
void WriteLanguage(const testenv::Sandbox& sandbox,
                   const std::vector<std::pair<std::string, std::string>>& entries);

// A mouse event delivered straight to the widget, as to the widget holding the
// mouse capture; `local` may lie outside it.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons);

}  // namespace uitest
