// Loading a library at run time on Windows, by full path.
#include <gtest/gtest.h>

#include <string>

#include "WindowsTestSupport.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

namespace {

// GetSystemDirectoryW returns the number of UTF-16 units it wrote, so exactly n units are
// converted to UTF-8 before the separator and the file name are appended.
std::string SystemLibrary(const char* name) {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return platform::Utf16ToUtf8(std::u16string(folder, folder + n)) + "\\" + name;
}

TEST(WindowsSharedLibrary, LoadsByPathFindsSymbolsAndSaysWhyItFailed) {
    std::string error;
    platform::SharedLibrary library =
        platform::SharedLibrary::Load(SystemLibrary("version.dll"), &error);
    ASSERT_TRUE(library.IsLoaded()) << error;
    EXPECT_NE(library.Symbol("GetFileVersionInfoSizeW"), nullptr);
    EXPECT_EQ(library.Symbol("NoSuchFunction"), nullptr);

    // After the move the source must report nothing loaded, while the target keeps the library.
    platform::SharedLibrary moved = std::move(library);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());

    // A missing file must leave the library unloaded with a reason in error, and Symbol must still
    // answer null for any name.
    platform::SharedLibrary missing =
        platform::SharedLibrary::Load(SystemLibrary("korvane-missing.dll"), &error);
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(missing.Symbol("x"), nullptr);
}

}  // namespace
