#pragma once
// Message boxes of a windowed process: platform::ShowMessageBox shows a
// QMessageBox on the GUI thread, whichever thread asks.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

class QMessageBox;
class QWidget;

namespace ui {

// Installs the handler; needs a QApplication. Caption "Korvane" when none given.
void InstallMessageBoxService();

// Text, caption, icon and buttons of the box for a message. The buttons and
// the icon's spoken name are in the chosen language.
void ConfigureMessageBox(QMessageBox& box, const std::string& text, const std::string& caption,
                         platform::MessageKind kind);

// The box itself, on the calling (GUI) thread, modal to `owner` and centred
// over it; with no owner, to the active window.
platform::MessageAnswer ShowQtMessageBox(const std::string& text, const std::string& caption,
                                         platform::MessageKind kind, QWidget* owner = nullptr);

// A box that belongs to `owner` (a window's own message, such as the password
// window's rules), whichever window is active; the scripted answers apply as
// for platform::ShowMessageBox. Call on the GUI thread.
platform::MessageAnswer ShowMessageBoxOver(QWidget* owner, const std::string& text,
                                           const std::string& caption, platform::MessageKind kind);

// Test seam: answers queued beforehand are used, in order, for the next boxes
// instead of showing them; each box answered this way is recorded.
struct ScriptedMessage {
    std::string text;
    std::string caption;
    platform::MessageKind kind;
};
void QueueMessageBoxAnswer(platform::MessageAnswer answer);
std::size_t PendingMessageBoxAnswers();
std::vector<ScriptedMessage> ScriptedMessages();
void ResetMessageBoxScript();

}  // namespace ui
