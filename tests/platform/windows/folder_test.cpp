// Whether a folder may hold a job's plaintext temporaries, on Windows: its
// owner must be the user, SYSTEM or the administrators, and nobody else may
// remove or rename what it holds (Windows has no sticky bit; the right to
// delete a folder's children, or to take the folder over, is what counts).
#include <gtest/gtest.h>
// windows.h first: sddl.h and aclapi.h need its declarations.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "TestEnv.h"
#include "WindowsTestSupport.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace {

// Gives the folder at `path` the access list (and, when given, the owner)
// written in SDDL; false when the system refused.
bool SetSecurity(const std::string& path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    if (owner != nullptr)
        what |= OWNER_SECURITY_INFORMATION;
    std::wstring wide = wintest::Wide(path);
    const DWORD result =
        SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return result == ERROR_SUCCESS;
}

TEST(WindowsFolderTest, TemporaryFoldersMustBeOwnedHereAndKeepOthersFromRemoving) {
    testenv::Sandbox sandbox(false);
    const struct {
        const char* name;
        const wchar_t* sddl;  // null: made private by the layer itself
        bool safe;
        bool wineKeepsIt;  // Wine keeps an access list as Unix mode bits
    } cases[] = {
        {"private", nullptr, true, true},
        {"others-read", L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;WD)", true, true},
        {"others-add", L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x100006;;;WD)", true, false},
        {"others-full", L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)", false, true},
        {"others-delete-child", L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x100040;;;BU)", false,
         false},
        {"others-take-over", L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;WO;;;WD)", false, false},
        {"no-access-list", L"D:NO_ACCESS_CONTROL", false, false},
    };
    const bool wine = wintest::UnderWine();
    for (const auto& c : cases) {
        if (wine && !c.wineKeepsIt)
            continue;
        const std::string path = sandbox.Path(c.name);
        ASSERT_TRUE(platform::CreateFolder(path, platform::Permissions::PrivateFolder())) << c.name;
        if (c.sddl != nullptr) {
            ASSERT_TRUE(SetSecurity(path, c.sddl)) << c.name;
        }
        const platform::Folder folder = platform::Folder::OpenNoFollow(path);
        ASSERT_TRUE(folder.IsOpen()) << c.name;
        EXPECT_EQ(!folder.UnsafeForTemporaries(), c.safe)
            << c.name << ": " << folder.UnsafeForTemporaries().value_or("safe");
    }

    if (wine)
        GTEST_SKIP() << "Wine keeps a file's access list as its Unix mode bits (the owner and "
                        "everyone else, read or write): group entries, finer rights and "
                        "another owner are checked on Windows only";
    // Owned by another user (the guests): refused whatever the list says.
    const std::string guests = sandbox.Path("guests");
    ASSERT_TRUE(platform::CreateFolder(guests, platform::Permissions::PrivateFolder()));
    if (!SetSecurity(guests, L"O:BGD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"))
        GTEST_SKIP() << "this account may not give a folder to another owner";
    const platform::Folder folder = platform::Folder::OpenNoFollow(guests);
    ASSERT_TRUE(folder.IsOpen());
    EXPECT_EQ(folder.UnsafeForTemporaries().value_or("safe"), "it belongs to another user");
}

}  // namespace
