#pragma once
// Language strings: every user-visible text is fetched by its IDS_ key from
// KRVSETTINGS/<LANGUAGE>.INI beside the program, chosen by "LanguageID" of
// KRVSETTINGS/ProductSettings.ini. Outside a job nothing is cached; a job
// reads both files once (JobTexts), so its many status texts cost no file reads
// and all come from one language.
#include <mutex>
#include <optional>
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

    // While one is alive, the first lookup's language file is kept and every
    // later lookup reads from it; lookups read the files afresh again once
    // the last one is gone.
    class JobTexts {
      public:
        explicit JobTexts(CKorvaneLangManager& manager);
        ~JobTexts();
        JobTexts(const JobTexts&) = delete;
        JobTexts& operator=(const JobTexts&) = delete;

      private:
        CKorvaneLangManager& manager_;
    };

  private:
    std::string SettingsFolder() const;

    mutable std::mutex cacheMutex_;
    int jobTextHolders_ = 0;                      // guarded by cacheMutex_
    mutable std::optional<std::string> jobText_;  // guarded by cacheMutex_

    std::string settingsFilePath_;
    bool useProgramFolder_;
};
