/*
 * Tests the language manager against a sandbox program folder whose settings directory holds a
 * settings file and English and German text files, written by the fixture before each test. Tests
 * then change or remove those files to show when the manager reads them: each lookup reads the
 * settings and language file afresh, except while a JobTexts object is alive, when the texts read
 * once are reused. LanguageID picks the file, with English for anything absent or unusable; a
 * missing file ends the process with a message, and silent mode returns empty texts without
 * touching files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "TestEnv.h"
#include "platform/PathText.h"
#include "support/AppContext.h"
#include "support/LangManager.h"

namespace {

class LangTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = platform::JoinPath(sandbox.ProgramDir(), "KRVSETTINGS");
        std::filesystem::create_directories(dir);
        // The registry path has blanks around it, which the manager trims.
        Settings("[KRVSETTINGS]\nLanguageID=0\nKrvaneRegPath=  SOFTWARE\\Other  \n");
        testenv::WriteFile(dir + "/ENGLISH.INI", "[KRVSETTINGS]\nIDS_BUTTON_OK=OK\nIDS_LONG=" +
                                                     std::string(2500, 'L') + "\n");
        testenv::WriteFile(dir + "/GERMAN.INI", "[KRVSETTINGS]\nIDS_BUTTON_OK=Weiter\n");
    }
    void Settings(const std::string& text) {
        testenv::WriteFile(dir + "/ProductSettings.ini", text);
    }

    testenv::Sandbox sandbox{false};
    std::string dir;
};

}  // namespace

TEST_F(LangTest, FetchesTextsOfTheChosenLanguageWithoutCaching) {
    CKorvaneLangManager lang;
    EXPECT_EQ(lang.GetString("IDS_BUTTON_OK"), "OK");
    EXPECT_EQ(lang.GetString("IDS_MISSING"), "");
    EXPECT_EQ(lang.GetString("IDS_LONG"), std::string(1999, 'L'));
    const std::string before = lang.GetString("IDS_BUTTON_OK");
    // LanguageID 2 selects GERMAN.INI, as the next lookup shows.
    Settings("[KRVSETTINGS]\nLanguageID=2\n");  // changed while running
    EXPECT_EQ(lang.GetString("IDS_BUTTON_OK"), "Weiter");
    EXPECT_EQ(before, "OK");  // texts already fetched stay as they were
}

TEST_F(LangTest, AJobReadsTheFilesOnceAndLaterLookupsReadThemAfresh) {
    CKorvaneLangManager lang;
    {
        const CKorvaneLangManager::JobTexts job(lang);
        // A second JobTexts over the same manager nests inside the first.
        const CKorvaneLangManager::JobTexts nested(lang);
        EXPECT_EQ(lang.GetString("IDS_BUTTON_OK"), "OK");
        // Changed, or even removed, while the job runs: the job keeps its language.
        Settings("[KRVSETTINGS]\nLanguageID=2\n");
        std::remove((dir + "/ENGLISH.INI").c_str());
        EXPECT_EQ(lang.GetString("IDS_BUTTON_OK"), "OK");
        EXPECT_EQ(lang.GetString("IDS_LONG"), std::string(1999, 'L'));
        EXPECT_EQ(lang.GetString("IDS_MISSING"), "");
    }
    // Once both job objects are gone, the changed settings take effect.
    EXPECT_EQ(lang.GetString("IDS_BUTTON_OK"), "Weiter");
}

TEST_F(LangTest, LanguageIdAbsentInvalidOrUnknownSelectsEnglish) {
    CKorvaneLangManager lang;
    // Absent, non-numeric, out-of-range and negative IDs all fall back to English.
    for (const char* settings :
         {"[KRVSETTINGS]\n", "[KRVSETTINGS]\nLanguageID=abc\n", "[KRVSETTINGS]\nLanguageID=7\n",
          "[KRVSETTINGS]\nLanguageID=-1\n"}) {
        Settings(settings);
        EXPECT_EQ(lang.GetString("IDS_BUTTON_OK"), "OK") << settings;
    }
    Settings("[KRVSETTINGS]\nLanguageID=abc\n");
    EXPECT_EQ(lang.GetLanguageID(), 0);
}

TEST_F(LangTest, ModulePathAndRegistryPath) {
    CKorvaneLangManager lang;
    EXPECT_EQ(lang.GetModulePath(), sandbox.ProgramDir());
    EXPECT_EQ(lang.SettingsFilePath(), platform::JoinPath(dir, "ProductSettings.ini"));
    EXPECT_EQ(lang.GetProductRegistryPath(), "SOFTWARE\\Other");
}

TEST_F(LangTest, MissingLanguageFileEndsTheProcessAfterNamingIt) {
    Settings("[KRVSETTINGS]\nLanguageID=2\n");
    std::remove((dir + "/GERMAN.INI").c_str());
    CKorvaneLangManager lang;
    testenv::MessageBoxesToStandardError();
    // The path from the program folder on: where death tests run the test
    // binary again (Windows), the dying one has a sandbox of its own.
    const std::string file = platform::JoinPath(dir, "GERMAN.INI").substr(sandbox.Root().size());
    // The process exits with code 0 once the message naming the missing file reaches standard
    // error.
    EXPECT_EXIT(lang.GetString("IDS_BUTTON_OK"), ::testing::ExitedWithCode(0),
                "\\[Korvane\\] .+" + testenv::LiteralPattern(file) +
                    " file not found.\nPlease reinstall Korvane to fix this problem.");
}

TEST_F(LangTest, MissingSettingsFileEndsTheProcessBeforeTheLanguageFileIsRead) {
    std::remove((dir + "/ProductSettings.ini").c_str());
    std::remove((dir + "/ENGLISH.INI").c_str());
    CKorvaneLangManager lang;
    testenv::MessageBoxesToStandardError();
    EXPECT_EXIT(
        lang.GetString("IDS_BUTTON_OK"), ::testing::ExitedWithCode(0),
        "ProductSettings.ini file not found.\nPlease reinstall Korvane to fix this problem.");
}

TEST_F(LangTest, AppStringIsEmptyInSilentModeWithoutReadingFiles) {
    std::remove((dir + "/ProductSettings.ini").c_str());
    support::App().silentMode = true;
    EXPECT_EQ(GetAppString("IDS_BUTTON_OK"), "");  // would end the process if it read files
    // Restored because the app context is shared with later tests.
    support::App().silentMode = false;
}
