#pragma once
// Language strings: every user-visible text is fetched by its IDS_ key from
// KRVSETTINGS/<LANGUAGE>.INI beside the program, chosen by "LanguageID" of
// KRVSETTINGS/ProductSettings.ini. Nothing is cached.
#include <string>

class CKorvaneLangManager {
  public:
    // useProgramFolder set: files beside the running program; clear: under the
    // registry's "AppFolder".
    explicit CKorvaneLangManager(bool useProgramFolder = true);
    virtual ~CKorvaneLangManager() = default;

    // Ends the process (exit code 0) after a message when ProductSettings.ini
    // or the language file is missing.
    std::string GetString(const std::string& key) const;
    int GetLanguageID() const;
    std::string GetModulePath() const;
    std::string GetProductRegistryPath() const;

    const std::string& SettingsFilePath() const { return settingsFilePath_; }

    // File name of a language (ENGLISH.INI ...); an id outside 0..5 selects English.
    static const char* LanguageFileName(int languageId);

  private:
    std::string SettingsFolder() const;

    std::string settingsFilePath_;
    bool useProgramFolder_;
};
