// Checks the installed language files themselves: a missing or empty text
// only shows up at run time as a blank control, so every file is held to the
// key set of ENGLISH.INI and to the keys the program fetches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/Ini.h"

namespace {

// The one section every settings file uses.
const char* const kSection = "KRVSETTINGS";

// In LanguageID order.
const char* const kLanguageFiles[] = {"ENGLISH.INI", "HINDI.INI",   "GERMAN.INI",
                                      "CHINESE.INI", "SPANISH.INI", "FRENCH.INI"};

// Every key the program fetches by name.
const char* const kFetchedKeys[] = {
    "IDC_STATIC_STATUS",
    "IDS_ABOUT_KORVANE",
    "IDS_ACCESS_DENIED",
    "IDS_ACCESS_LIST_DENIED",
    "IDS_BUTTON_BROWSE",
    "IDS_BUTTON_OK",
    "IDS_BUTTON_PAUSE",
    "IDS_BUTTON_RESUME",
    "IDS_COMPRESSSING_PROGRESS",
    "IDS_CRYPTOPT_FINALIZING",
    "IDS_CRYPT_COMPRESSING",
    "IDS_CRYPT_DECRYPTING",
    "IDS_CRYPT_ENCRYPTING",
    "IDS_CRYPT_VERSION_MISMATCH",
    "IDS_DATA_CRYPT_LOW_DISK_SPACE1",
    "IDS_DATA_CRYPT_LOW_DISK_SPACE2",
    "IDS_DATA_CRYPT_TOTAL_FILES",
    "IDS_DATA_OPERATION_FAILED",
    "IDS_DECRYPTIG_FILE",
    "IDS_DROP_JOB_RUNNING",
    "IDS_DROP_ONE_ITEM",
    "IDS_FAILED_STRING",
    "IDS_FILES_PROCESSED",
    "IDS_FILE_ALREADY_ENCRYPTED",
    "IDS_FILE_COMPRESSSING_PROGRESS",
    "IDS_FILE_DECOMPRESSING",
    "IDS_FILE_DECRYPTED",
    "IDS_FILE_ENCRYPTED",
    "IDS_FILE_MODIFIED_BY_EXTERNAL",
    "IDS_FILE_OLD_ENCRYPTED",
    "IDS_FILE_SIZE_LIMIT_EXCEDED",
    "IDS_FILE_SIZE_ZERO_KB",
    "IDS_FILE_STATUS_DECRYPTING",
    "IDS_KORVANE_OWN_FILEPATH",
    "IDS_LSTCTRL_FILEPATH",
    "IDS_MSG_FAILED",
    "IDS_NETWORK_PATH_NALLOW",
    "IDS_NO_FILE_FOUND",
    "IDS_OPERATION_ABORTED",
    "IDS_OPERATION_CANCELLED",
    "IDS_OPERATION_FAILED",
    "IDS_OPERATION_IN_PROGRESS",
    "IDS_OPERATION_SUCCESS",
    "IDS_PASSWORD_MISMATCH",
    "IDS_PASS_DLG_CONFIRM_PASS",
    "IDS_PASS_DLG_DEC_PASS",
    "IDS_PASS_DLG_ENTER_PASS",
    "IDS_PASS_DLG_PASS_MISMATCH",
    "IDS_PRODUCT_NAME",
    "IDS_REG_BUTTON_CANCEL",
    "IDS_STATIC_ABOUTGUI_VERSION",
    "IDS_STATIC_BROWSE_FILE",
    "IDS_STATIC_COPYRIGHT",
    "IDS_STATIC_DATA_ENC_KEEP_ORIGINAL",
    "IDS_STATIC_DECRYPT",
    "IDS_STATIC_ENCRYPT",
    "IDS_STATIC_FLDRLCKPSSWRD_VALID25",
    "IDS_STATIC_FLDRLCKPSSWRD_VALID5",
    "IDS_STATIC_FLDRLCKPSSWRD_VALIDCHARS",
    "IDS_STATIC_FLDRLCKPSSWRD_VALIDNUM",
    "IDS_STATIC_FLDRLCKPSSWRD_VALIDSPL",
    "IDS_STATIC_FOOTER_MSG",
    "IDS_STATIC_FOOTER_MSG_YEAR",
    "IDS_STATIC_HMBTN_DECRYPT",
    "IDS_STATIC_HMBTN_ENCRYPT",
    "IDS_STRING_ABORTED",
    "IDS_STRING_DECOMPRESSING",
    "IDS_STRING_FILE_INVALID",
    "IDS_STRING_INITIALIZIING",
    "IDS_SYSTEM_REBOOT_REQUIRED",
    "IDS_TOTAL_FILESTOTAL",
    "IDS_UTILITY_DESCRIPTION",
    "IDS_UTILITY_DESCRIPTION_IN",
    "IDS_VALID_FILE",
    "IDS_WANT_TO_STOP_DEC_PROCESS",
    "IDS_WANT_TO_STOP_ENC_PROCESS",
    "KORVANE_DB_FILE",
};

// The installed files are read from the source tree's assets.
std::string SettingsDir() {
    return testenv::SourceDir() + "/assets/KRVSETTINGS";
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Counts UTF-16 units on the way, the measure of the program's text buffer.
bool DecodeUtf8(const std::string& s, std::size_t* utf16Units) {
    // Decodes one sequence per step: the lead byte gives its length and top bits, and each
    // continuation byte adds six more bits.
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            len = 1;
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            // A stray continuation byte or a lead byte of the form 11111xxx is rejected.
            return false;
        }
        // A sequence cut off by the end of the string fails.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            // For é stored as C3 A9, the lead gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point each length may carry; C0 80 decodes to 0, below 0x80, so that
        // overlong form fails.
        static const char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        // Code points from U+10000 up take a surrogate pair in UTF-16 and count two: F0 9F 98 80
        // decodes to 0x1F600 and adds 2.
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    // The count is written only when the whole string decodes.
    if (utf16Units != nullptr)
        *utf16Units = units;
    return true;
}

struct LanguageFile {
    std::vector<std::string> keys;  // in file order
    // Key to its text, used for lookups and to catch duplicates.
    std::map<std::string, std::string> values;
};

// The layout every installed file keeps: LF line ends, no BOM, the one
// section first, then one KEY=text line per key. Anything else is a failure.
LanguageFile ParseLanguageFile(const std::string& name) {
    SCOPED_TRACE(name);
    LanguageFile file;
    const std::string path = SettingsDir() + "/" + name;
    EXPECT_TRUE(testenv::Exists(path));
    const std::string content = testenv::ReadFile(path);
    EXPECT_TRUE(DecodeUtf8(content, nullptr)) << "not valid UTF-8";
    // rfind from position 0 looks only at the start, so it returns 0 exactly when the file begins
    // with the byte order mark.
    EXPECT_NE(content.rfind("\xEF\xBB\xBF", 0), 0u) << "starts with a byte order mark";
    EXPECT_EQ(content.find('\r'), std::string::npos) << "CR in line ends";
    EXPECT_TRUE(!content.empty() && content.back() == '\n') << "last line not ended";

    std::size_t lineNo = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // The first line must be the section header alone.
        if (lineNo == 1) {
            EXPECT_EQ(line, std::string("[") + kSection + "]");
            continue;
        }
        const std::size_t eq = line.find('=');
        // A line without = or with nothing before it has no key; blank lines fail here too.
        if (eq == std::string::npos || eq == 0) {
            ADD_FAILURE() << "line " << lineNo << " is not KEY=text: " << line;
            continue;
        }
        const std::string key = line.substr(0, eq);
        // emplace leaves the first text in place for a repeated key, which is reported and not
        // added to the order list.
        if (!file.values.emplace(key, line.substr(eq + 1)).second) {
            ADD_FAILURE() << "duplicate key " << key;
            continue;
        }
        file.keys.push_back(key);
    }
    return file;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Checks English against the fetched-key list first, then each file, English included, against
// English.
TEST(LanguageFiles, EveryLanguageHasEveryFetchedKeyWithAUsableText) {
    const LanguageFile english = ParseLanguageFile("ENGLISH.INI");
    for (const char* key : kFetchedKeys) {
        EXPECT_EQ(english.values.count(key), 1u) << "ENGLISH.INI lacks " << key;
    }

    for (const char* name : kLanguageFiles) {
        SCOPED_TRACE(name);
        const LanguageFile file = ParseLanguageFile(name);

        // Sets give both directions of difference: keys only in English are missing, keys only in
        // this file are extra.
        const std::set<std::string> expected(english.keys.begin(), english.keys.end());
        const std::set<std::string> actual(file.keys.begin(), file.keys.end());
        std::vector<std::string> missing;
        std::vector<std::string> extra;
        std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                            std::back_inserter(missing));
        std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                            std::back_inserter(extra));
        for (const auto& key : missing)
            ADD_FAILURE() << "missing key " << key;
        for (const auto& key : extra)
            ADD_FAILURE() << "key not in ENGLISH.INI: " << key;
        // Order is compared only when the key sets match, so one missing key does not also report
        // every line as misordered.
        if (missing.empty() && extra.empty()) {
            EXPECT_EQ(file.keys, english.keys) << "keys not in the order of ENGLISH.INI";
        }

        const std::string path = SettingsDir() + "/" + name;
        for (const auto& [key, value] : file.values) {
            SCOPED_TRACE(key);
            std::size_t units = 0;
            // ASSERT ends the whole test on a text that is not valid UTF-8, since its length could
            // not be measured.
            ASSERT_TRUE(DecodeUtf8(value, &units));
            EXPECT_FALSE(value.empty());
            // The profile reader trims blanks and strips enclosing quotes;
            // a text that relies on either would not come out as written.
            EXPECT_FALSE(!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
            EXPECT_FALSE(value.size() >= 2 && value.front() == '"' && value.back() == '"');
            // The length in UTF-16 units must stay under 1999, the length at which lookups cut a
            // text.
            EXPECT_LT(units, 1999u);
            // Reading back through the INI reader with a 2000-unit buffer must give the text
            // exactly as stored.
            EXPECT_EQ(platform::ini::GetString(path, kSection, key, "", 2000), value);
        }
    }
}

TEST(LanguageFiles, ProductSettingsSelectEnglishAndTheDefaultRegistryKey) {
    const std::string path = SettingsDir() + "/ProductSettings.ini";
    ASSERT_TRUE(testenv::Exists(path));
    EXPECT_TRUE(DecodeUtf8(testenv::ReadFile(path), nullptr));
    // The default -1 would show if LanguageID were absent; the installed file must say 0, English.
    EXPECT_EQ(platform::ini::GetInt(path, kSection, "LanguageID", -1), 0);
    // The key must be present and empty, so the default registry key is used; an absent key would
    // return missing.
    EXPECT_EQ(platform::ini::GetString(path, kSection, "KrvaneRegPath", "missing", 260), "");
}

}  // namespace
