#pragma once
// The chosen language beyond our own texts: Qt's translations for what Qt
// draws itself, and lookups that fall back to a fixed text.
#include <QString>

namespace ui {

// The text of `key` in the chosen language, or `fallback` when the language
// file has none (also in silent mode, and for a lookup made while another
// lookup on this thread is showing its own message, such as a missing
// language file's, so that box never looks texts up again).
QString TextOr(const char* key, const QString& fallback);

// Loads Qt's own translations for the chosen language (the standard buttons,
// the file dialogs, the edit boxes' context menus), and makes the language
// the default locale. Replaces what an earlier call loaded. Qt ships no
// Hindi translation: there Qt's own texts stay English, and every text the
// windows set themselves comes from the language file as always.
void InstallQtTranslations();

// The locale name of a LanguageID ("de" for 2); English for an unknown id.
QString LocaleNameOf(int languageId);

}  // namespace ui
