// File identities on Windows: every spelling of one file, or of one place
// for a file not made yet, is recognised; other files and places are not.
#include <gtest/gtest.h>

#include <string>

#include "WindowsTestSupport.h"
#include "platform/FileIdentity.h"
#include "platform/Text.h"

namespace {

// A folder of the test's own under the temporary folder, removed afterwards.
class WindowsFileIdentity : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
        ASSERT_GT(n, 0u);
        dir = platform::Utf16ToUtf8(std::u16string(temp, temp + n)) + "korvane-identity-" +
              std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(wintest::Wide(dir).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(wintest::Wide(dir + "\\sub").c_str(), nullptr));
        Make(dir + "\\file.txt");
        Make(dir + "\\other.txt");
    }
    void TearDown() override {
        for (const char* name : {"\\file.txt", "\\other.txt", "\\hard.txt"})
            DeleteFileW(wintest::Wide(dir + name).c_str());
        RemoveDirectoryW(wintest::Wide(dir + "\\sub").c_str());
        RemoveDirectoryW(wintest::Wide(dir).c_str());
    }
    static void Make(const std::string& path) {
        const HANDLE h = CreateFileW(wintest::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        CloseHandle(h);
    }
    std::string dir;
};

TEST_F(WindowsFileIdentity, SpellingsOfOneFileOrPlaceAreRecognised) {
    const std::string file = dir + "\\file.txt";
    ASSERT_TRUE(CreateHardLinkW(wintest::Wide(dir + "\\hard.txt").c_str(),
                                wintest::Wide(file).c_str(), nullptr));
    const auto id = platform::EntryIdOf(file);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(platform::TargetIdOf(file), id);
    EXPECT_FALSE(platform::EntryIdOf(dir + "\\missing.txt").has_value());

    std::string forward = dir + "/file.txt";
    for (char& c : forward) {
        if (c == '\\')
            c = '/';
    }
    const struct {
        std::string candidate;
        bool same;
    } cases[] = {
        {file, true},
        {forward, true},                      // the other separator
        {dir + "\\sub\\..\\file.txt", true},  // a detour
        {dir + "\\.\\FILE.TXT", true},        // another letter case
        {dir + "\\hard.txt", true},           // a hard link
        {dir + "\\file.txt:stream", true},    // one of its streams
        {dir + "\\other.txt", false},
        {dir + "\\sub\\file.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MayReachSameFile(c.candidate, file), c.same) << c.candidate;

    // Names not made yet are compared by the place they would take.
    const std::string fresh = dir + "\\new.txt";
    const struct {
        std::string candidate;
        bool same;
    } places[] = {
        {dir + "\\NEW.TXT", true},
        {dir + "\\new.txt.", true},  // Windows drops trailing dots and blanks
        {dir + "\\new.txt ", true},
        {dir + "\\sub\\..\\new.txt", true},
        {dir + "\\new2.txt", false},
        {dir + "\\sub\\new.txt", false},
        {dir + "\\nowhere\\new.txt", false},
    };
    for (const auto& c : places)
        EXPECT_EQ(platform::MayReachSameFile(c.candidate, fresh), c.same) << c.candidate;
    EXPECT_FALSE(platform::PlaceOf(dir + "\\..").has_value());
    EXPECT_TRUE(platform::PlaceOf("C:\\new.txt").has_value());
}

}  // namespace
