// The registry on Windows: HKLM itself, its 64-bit view, behind the same
// interface as the Linux stand-in. Each sandbox's KORVANE_REGISTRY names a
// key of its own under HKLM that stands in for the hive's root.
#include <gtest/gtest.h>

#include <string>

#include "TestEnv.h"
#include "WindowsTestSupport.h"
#include "platform/Env.h"
#include "platform/Registry.h"

namespace reg = platform::reg;

namespace {

const std::string kKey = "SOFTWARE\\Korvane Antivirus";

// The key's path under HKLM as the system sees it, through the sandbox's root.
std::wstring SystemPath(const std::string& key) {
    return wintest::Wide(platform::GetEnv("KORVANE_REGISTRY") + "\\" + key);
}

// A value read with the system's own calls, in the given view.
std::optional<std::vector<BYTE>> ReadDirectly(const std::string& key, const std::string& name,
                                              REGSAM view, DWORD* type = nullptr) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SystemPath(key).c_str(), 0, KEY_QUERY_VALUE | view,
                      &handle) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD size = 0;
    std::vector<BYTE> data(1024);
    size = static_cast<DWORD>(data.size());
    const LSTATUS rc =
        RegQueryValueExW(handle, wintest::Wide(name).c_str(), nullptr, type, data.data(), &size);
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

std::vector<BYTE> Utf16Bytes(const std::wstring& text) {
    std::vector<BYTE> out;
    for (wchar_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

TEST(WindowsRegistry, ValuesLandInThe64BitViewWithTheirWindowsBytes) {
    testenv::Sandbox sandbox(false);
    EXPECT_FALSE(reg::KeyExists(kKey));
    EXPECT_FALSE(reg::QueryDword(kKey, "dwLoggingLevel"));

    ASSERT_EQ(reg::SetDword(kKey, "dwCrKeepOrg", 0x01020304), reg::kOk);
    ASSERT_EQ(reg::SetString(kKey, "DataEncVersion", "2.5"), reg::kOk);
    EXPECT_TRUE(reg::KeyExists("software\\KORVANE ANTIVIRUS\\"));
    EXPECT_TRUE(reg::KeyExists("SOFTWARE"));  // parents exist too
    EXPECT_EQ(reg::QueryDword(kKey, "DWCRKEEPORG"), 0x01020304u);
    EXPECT_EQ(reg::QueryString(kKey, "dataencversion", 1024), "2.5");
    // A string of more than four bytes is no number; one longer than the
    // caller's buffer is unreadable.
    EXPECT_FALSE(reg::QueryDword(kKey, "DataEncVersion"));
    EXPECT_FALSE(reg::QueryString(kKey, "DataEncVersion", 4));

    DWORD type = 0;
    EXPECT_EQ(ReadDirectly(kKey, "dwCrKeepOrg", KEY_WOW64_64KEY, &type),
              (std::vector<BYTE>{4, 3, 2, 1}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(ReadDirectly(kKey, "DataEncVersion", KEY_WOW64_64KEY, &type), Utf16Bytes(L"2.5"));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The 32-bit programs' view of SOFTWARE is another key.
    EXPECT_FALSE(ReadDirectly(kKey, "dwCrKeepOrg", KEY_WOW64_32KEY));

    EXPECT_EQ(reg::DeleteValue(kKey, "dwCrKeepOrg"), reg::kOk);
    EXPECT_EQ(reg::DeleteValue(kKey, "dwCrKeepOrg"), reg::kErrorFileNotFound);
    EXPECT_EQ(reg::DeleteValue("SOFTWARE\\Missing", "x"), reg::kErrorFileNotFound);
    EXPECT_EQ(reg::DeleteKey("SOFTWARE"), reg::kOk);  // with its sub-keys and values
    EXPECT_FALSE(reg::KeyExists(kKey));
    EXPECT_EQ(reg::DeleteKey("SOFTWARE"), reg::kErrorFileNotFound);
    EXPECT_EQ(reg::DeleteKey(""), reg::kErrorAccessDenied);  // never the whole hive
}

TEST(WindowsRegistry, NamesAndTextsOutsideAsciiSurvive) {
    testenv::Sandbox sandbox(false);
    const std::string name =
        "Gr\xC3\xB6\xC3\x9F"
        "e";  // "Größe"
    const std::string text =
        "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x82\xAC \xF0\x9F\x94\x92";  // CJK, €, U+1F512
    ASSERT_EQ(reg::SetString(kKey + "\\Sch\xC3\xBC"
                                    "ssel",
                             name, text),
              reg::kOk);
    EXPECT_EQ(reg::QueryString(kKey + "\\SCH\xC3\x9C"
                                      "SSEL",
                               name, 1024),
              text);
    EXPECT_EQ(ReadDirectly(kKey + "\\Sch\xC3\xBC"
                                  "ssel",
                           name, KEY_WOW64_64KEY),
              Utf16Bytes(L"\u4E2D\u6587 \u20AC \U0001F512"));
    const auto values = reg::ListValues(kKey +
                                        "\\Sch\xC3\xBC"
                                        "ssel");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, name);
    EXPECT_EQ(reg::ListSubKeys(kKey), std::vector<std::string>{"Sch\xC3\xBC"
                                                               "ssel"});
}

// korvane-reg.exe keeps its commands; its arguments arrive whole (read from
// the wide command line), and without /f nobody can confirm a replacement.
TEST(WindowsRegistry, ToolAndProgramShareTheRegistry) {
    testenv::Sandbox sandbox(false);
    const std::string key = "HKLM\\SOFTWARE\\Korvane Antivirus";
    const auto tool = [](std::vector<std::string> arguments) {
        return wintest::RunProgram(KORVANE_REG_PATH, arguments);
    };
    ASSERT_EQ(tool({"add", key, "/v", "AppVersion", "/t", "REG_SZ", "/d", "1.12.0.0"}), 0);
    ASSERT_EQ(tool({"add", key, "/v", "dwLoggingLevel", "/t", "REG_DWORD", "/d", "0x2"}), 0);
    EXPECT_EQ(reg::QueryString(kKey, "AppVersion", 1024), "1.12.0.0");
    EXPECT_EQ(reg::QueryDword(kKey, "dwLoggingLevel"), 2u);
    EXPECT_NE(tool({"add", key, "/v", "dwLoggingLevel", "/t", "REG_DWORD", "/d", "1"}), 0);
    EXPECT_EQ(reg::QueryDword(kKey, "dwLoggingLevel"), 2u);
    EXPECT_NE(tool({"add", key, "/v", "N", "/t", "REG_DWORD", "/d", "12x", "/f"}), 0);

    const std::string text =
        "Pr\xC3\xBC"
        "fung \xE2\x82\xAC";  // "Prüfung €"
    ASSERT_EQ(tool({"add", key, "/v",
                    "Gr\xC3\xB6\xC3\x9F"
                    "e",
                    "/d", text, "/f"}),
              0);
    EXPECT_EQ(reg::QueryString(kKey,
                               "Gr\xC3\xB6\xC3\x9F"
                               "e",
                               1024),
              text);

    ASSERT_EQ(reg::SetDword(kKey, "dwCrKeepOrg", 1), reg::kOk);
    EXPECT_EQ(tool({"query", key, "/v", "dwcrkeeporg"}), 0);
    EXPECT_EQ(tool({"delete", key, "/v", "dwCrKeepOrg", "/f"}), 0);
    EXPECT_FALSE(reg::QueryDword(kKey, "dwCrKeepOrg"));
    EXPECT_EQ(tool({"query", key, "/v", "dwCrKeepOrg"}), 1);
    EXPECT_EQ(tool({"query", "HKCU\\SOFTWARE"}), 1);
}

// A process without administrator rights cannot write HKLM, and the write
// reports it. The test drops the rights of its own token on one thread.
TEST(WindowsRegistry, AProcessWithoutAdministratorRightsIsRefused) {
    if (wintest::UnderWine())
        GTEST_SKIP() << "Wine gives every process an elevated token: every HKLM write succeeds";
    testenv::Sandbox sandbox(false);
    ASSERT_EQ(reg::CreateKey(kKey), reg::kOk);  // made by this (administrator) process

    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(),
                                 TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &own));
    BYTE adminsSid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof adminsSid;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminsSid, &sidSize));
    SID_AND_ATTRIBUTES denied{adminsSid, 0};
    HANDLE restricted = nullptr;
    ASSERT_TRUE(CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 1, &denied, 0, nullptr, 0,
                                      nullptr, &restricted));
    HANDLE impersonation = nullptr;
    ASSERT_TRUE(DuplicateToken(restricted, SecurityImpersonation, &impersonation));
    ASSERT_TRUE(SetThreadToken(nullptr, impersonation));
    const int rc = reg::SetDword(kKey, "dwCrKeepOrg", 1);
    RevertToSelf();
    CloseHandle(impersonation);
    CloseHandle(restricted);
    CloseHandle(own);
    EXPECT_EQ(rc, reg::kErrorAccessDenied);
    EXPECT_FALSE(reg::QueryDword(kKey, "dwCrKeepOrg"));
}

}  // namespace
