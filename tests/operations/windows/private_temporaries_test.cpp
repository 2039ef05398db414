// Temporaries holding plaintext (the archive of an encryption, the decrypted
// archive) are made by Folder::Create and by File::Open with CreateNew: both
// give the file an access list of its own for the user, SYSTEM and the
// administrators, whatever the folder passes on to what is made in it.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "../../platform/windows/WindowsTestSupport.h"
#include "TestEnv.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/PathText.h"

namespace {

// Whether anyone (Everyone, the users, the guests) may read the file, by the
// file's own access list.
bool EveryoneMayRead(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = wintest::Wide(path);
    if (GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return true;                // an unreadable list is not known to be private
    bool grants = dacl == nullptr;  // a null list grants everything
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (ace->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) == 0)
            continue;
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        for (WELL_KNOWN_SID_TYPE type :
             {WinWorldSid, WinBuiltinUsersSid, WinBuiltinGuestsSid, WinAuthenticatedUserSid}) {
            grants = grants || IsWellKnownSid(sid, type);
        }
    }
    LocalFree(descriptor);
    return grants;
}

// A folder that passes full access for everyone on to every file made in it.
bool GrantEveryoneInFolder(const std::string& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const BOOL set =
        SetFileSecurityW(wintest::Wide(folder).c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return set != FALSE;
}

TEST(PrivateTemporaries, PrivateWhateverTheFolderPassesOn) {
    testenv::Sandbox sandbox;
    const std::string folder = platform::NativeSeparators(sandbox.Path("open"));
    ASSERT_TRUE(CreateDirectoryW(wintest::Wide(folder).c_str(), nullptr));
    ASSERT_TRUE(GrantEveryoneInFolder(folder));

    // What an ordinary new file of that folder gets: the folder's grant.
    const std::string plain = folder + "\\plain.txt";
    HANDLE handle = CreateFileW(wintest::Wide(plain).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    const bool folderPassesOn = EveryoneMayRead(plain);

    platform::Failure why;
    const platform::Folder held = platform::Folder::OpenResolved(folder, std::nullopt, &why);
    ASSERT_TRUE(held.IsOpen());
    platform::File archive = held.Create("report.tmp", &why);
    ASSERT_TRUE(archive.IsOpen());
    platform::SystemError error;
    platform::File restored = platform::File::Open(folder + "\\report.tmp.restoring",
                                                   platform::OpenMode::CreateNew, &error);
    ASSERT_TRUE(restored.IsOpen());
    EXPECT_FALSE(EveryoneMayRead(folder + "\\report.tmp"));
    EXPECT_FALSE(EveryoneMayRead(folder + "\\report.tmp.restoring"));
    if (!folderPassesOn && wintest::UnderWine())
        GTEST_SKIP() << "Wine did not pass the folder's entries on to a new file, so the "
                        "temporaries' own lists were checked without a grant to override";
    EXPECT_TRUE(folderPassesOn);
}

}  // namespace
