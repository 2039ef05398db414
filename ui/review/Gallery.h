#pragma once
// Every window of the program in every state a user meets, built from the real
// windows with the texts of the chosen language: the screenshots and the
// layout check both walk this one list.
#include <QWidget>
#include <functional>
#include <string>

namespace ui::review {

constexpr int kLanguageCount = 6;
// "English", "Hindi" ... by LanguageID.
const char* LanguageName(int languageId);

// Chooses the language of the program folder in use (KORVANE_PROGRAM_DIR):
// rewrites its KRVSETTINGS/ProductSettings.ini. The windows read it afresh.
bool SelectLanguage(int languageId);

// Called for each state with its name ("home-page", "main-idle",
// "main-running-decrypt", "password", "password-decrypt",
// "message-IDS_VALID_FILE" ...) and the window on show; returning false
// stops the walk.
using Visitor = std::function<bool(const std::string& name, QWidget& window)>;

// Builds the windows and walks every state: the home page; the main window
// idle, running and paused and the password window (the password twice) for
// encryption, then the same for decryption (the password once); the about
// box; every message box the windows and the job show. Needs a QApplication.
// False when a visit returned false.
bool VisitStates(const Visitor& visit);

}  // namespace ui::review
