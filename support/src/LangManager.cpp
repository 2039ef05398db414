/*
 * Looks up texts by key in the KRVSETTINGS section of a language INI chosen by the LanguageID in
 * ProductSettings.ini, both in a KRVSETTINGS folder under the program folder or the AppFolder
 * value. A missing settings or language file shows a warning and ends the process. While any
 * JobTexts object lives, the first language file read is kept whole under cacheMutex_, and later
 * lookups parse that copy.
 */
#include "support/LangManager.h"

#include "platform/File.h"
#include "platform/Ini.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/ProgramDir.h"
#include "support/Log.h"
#include "support/Settings.h"

namespace {

constexpr const char* kSection = "KRVSETTINGS";
constexpr const char* kReinstall =
    " file not found.\nPlease reinstall Korvane to fix this problem.";

// `name` as the last step of a path, after the system's separator.
std::string Step(const char* name) {
    return platform::kPathSeparator + std::string(name);
}

[[noreturn]] void MissingFile(const std::string& text) {
    platform::ShowMessageBox(text, "Korvane", platform::MessageKind::Warning);
    // Ends the process with code 0, so no caller continues past a missing file.
    platform::EndProcess(0);
}

}  // namespace

CKorvaneLangManager::CKorvaneLangManager(bool useProgramFolder)
    : useProgramFolder_(useProgramFolder) {
    // Computed once here and used only by GetProductRegistryPath; the other lookups rebuild the
    // folder on each call.
    settingsFilePath_ = SettingsFolder() + Step("ProductSettings.ini");
}

std::string CKorvaneLangManager::SettingsFolder() const {
    if (useProgramFolder_)
        return GetModulePath() + Step("KRVSETTINGS");
    std::string appFolder;
    // With no key or an empty value, appFolder stays empty and the folder is the bare name
    // KRVSETTINGS.
    support::ReadAppFolder(appFolder);
    // The installation folder value ends with its own separator.
    return appFolder + "KRVSETTINGS";
}

const char* CKorvaneLangManager::LanguageFileName(int languageId) {
    // With the system's separator in front.
    static const std::string kFiles[] = {Step("ENGLISH.INI"), Step("HINDI.INI"),
                                         Step("GERMAN.INI"),  Step("CHINESE.INI"),
                                         Step("SPANISH.INI"), Step("FRENCH.INI")};
    // An unknown language falls back to English rather than to no texts at all.
    if (languageId < 0 || languageId > 5)
        return kFiles[0].c_str();
    return kFiles[languageId].c_str();
}

int CKorvaneLangManager::GetLanguageID() const {
    const std::string path = SettingsFolder() + Step("ProductSettings.ini");
    if (!platform::PathExists(path))
        MissingFile("ProductSettings.ini" + std::string(kReinstall));
    return platform::ini::GetInt(path, kSection, "LanguageID", 0);
}

std::string CKorvaneLangManager::GetString(const std::string& key) const {
    constexpr std::size_t kTextUnits = 2000;
    bool keep = false;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (jobText_)
            return platform::ini::GetStringFrom(*jobText_, kSection, key, "", kTextUnits);
        // The lock is released before any file is read, so disk access does not hold up other
        // threads; a holder count above zero means the text read below should be cached.
        keep = jobTextHolders_ > 0;
    }
    const int id = GetLanguageID();
    const std::string path = SettingsFolder() + LanguageFileName(id);
    if (!platform::PathExists(path))
        MissingFile(path + kReinstall);
    // With no holder, only this one key is read from the file and nothing is cached.
    if (!keep)
        return platform::ini::GetString(path, kSection, key, "", kTextUnits);
    const std::optional<std::string> text = platform::ini::ReadText(path);
    // An unreadable file gives empty text.
    if (!text)
        return {};
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // Kept only while a job still holds the cache; another thread's copy is as good.
    if (jobTextHolders_ > 0 && !jobText_)
        jobText_ = *text;
    return platform::ini::GetStringFrom(*text, kSection, key, "", kTextUnits);
}

CKorvaneLangManager::JobTexts::JobTexts(CKorvaneLangManager& manager) : manager_(manager) {
    std::lock_guard<std::mutex> lock(manager_.cacheMutex_);
    // Each JobTexts adds one holder and its destructor removes it; the last one clears the cache,
    // so the next job reads the file afresh.
    ++manager_.jobTextHolders_;
}

CKorvaneLangManager::JobTexts::~JobTexts() {
    std::lock_guard<std::mutex> lock(manager_.cacheMutex_);
    if (--manager_.jobTextHolders_ == 0)
        manager_.jobText_.reset();
}

std::string CKorvaneLangManager::GetModulePath() const {
    const std::string folder = platform::ProgramFolder();
    if (folder.empty()) {
        platform::ShowMessageBox("Error in CKorvaneLangManager::GetModulePath", "Korvane",
                                 platform::MessageKind::Error);
    }
    return folder;
}

std::string CKorvaneLangManager::GetProductRegistryPath() const {
    try {
        return platform::ini::GetString(settingsFilePath_, kSection, "KrvaneRegPath", "", 260);
    } catch (...) {
        WriteLog("### Exception in CKorvaneLangManager::GetProductRegistryPath", nullptr, nullptr,
                 2);
        return {};
    }
}
