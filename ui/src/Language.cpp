#include "ui/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <filesystem>
#include <memory>

#include "support/AppContext.h"

namespace ui {

namespace {

thread_local bool lookingUp = false;

// True when a lookup would find its files: without them a lookup shows the
// reinstall message and ends the program, which a text with a fixed
// fallback is no reason to do.
// The folder is found afresh, as every lookup finds it.
bool LanguageFilesPresent() {
    const CKorvaneLangManager& languages = support::App().langManager;
    const std::string folder = languages.GetModulePath() + "/KRVSETTINGS";
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder + "/ProductSettings.ini", error))
        return false;
    const std::string file =
        folder + CKorvaneLangManager::LanguageFileName(languages.GetLanguageID());
    return std::filesystem::is_regular_file(file, error);
}

}  // namespace

QString TextOr(const char* key, const QString& fallback) {
    if (lookingUp || !LanguageFilesPresent())
        return fallback;
    lookingUp = true;
    const std::string text = GetAppString(key);
    lookingUp = false;
    return text.empty() ? fallback : QString::fromStdString(text);
}

QString LocaleNameOf(int languageId) {
    static const char* const names[] = {"en", "hi", "de", "zh_CN", "es", "fr"};
    return QString::fromLatin1(languageId >= 0 && languageId < 6 ? names[languageId] : "en");
}

void InstallQtTranslations() {
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Without the files the first text lookup says so and ends the program;
    // choosing Qt's language is no reason to do that earlier.
    const int languageId = LanguageFilesPresent() ? support::App().langManager.GetLanguageID() : 0;
    const QLocale locale(LocaleNameOf(languageId));
    QLocale::setDefault(locale);
    auto translator = std::make_unique<QTranslator>();
    // qt_xx is the catalogue that pulls in qtbase_xx and the other modules'.
    if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        installed = std::move(translator);
}

}  // namespace ui
