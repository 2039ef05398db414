// Drives and paths on Windows: path texts cleaned up and compared as the
// system compares them, the drives listed with their types and free room,
// and a path's drive found through where it leads.
#include <gtest/gtest.h>

#include <string>

#include "WindowsTestSupport.h"
#include "platform/Volumes.h"

namespace {

TEST(WindowsVolumes, PathTextsAreCleanedUpAndComparedAsTheSystemDoes) {
    const struct {
        const char* path;
        const char* normalized;
    } texts[] = {
        {"C:\\", "C:\\"},
        {"C:/a//b/./c/", "C:\\a\\b\\c"},
        {"C:\\a\\..\\..\\b", "C:\\b"},  // never above the drive's root
        {"\\\\?\\C:\\a\\b", "C:\\a\\b"},
        {"\\\\server\\share\\a\\..\\..", "\\\\server\\share"},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
        {"a//b\\.\\c", "a\\b\\.\\c"},  // a relative path only gets its separators collapsed
    };
    for (const auto& t : texts)
        EXPECT_EQ(platform::NormalizePathText(t.path), t.normalized) << t.path;

    const struct {
        const char* path;
        const char* folder;
        bool below;
    } pairs[] = {
        {"C:\\Windows\\System32", "C:\\Windows", true},
        {"c:/windows", "C:\\WINDOWS\\", true},  // letter case and separators do not count
        {"C:\\Windows2", "C:\\Windows", false},
        {"C:\\anything", "C:\\", true},
        {"D:\\Windows", "C:\\Windows", false},
        {"\\\\server\\share\\x", "\\\\server\\share", true},
        {"\\\\server\\share2", "\\\\server\\share", false},
        {"", "C:\\", false},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(platform::IsSameOrBelow(p.path, p.folder), p.below) << p.path << " " << p.folder;
}

TEST(WindowsVolumes, TheDrivesAndAPathsDrive) {
    platform::RealVolumeProvider volumes;
    const std::string root = platform::SystemRoot();
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root.substr(1), ":\\");

    bool systemListed = false;
    for (const platform::Volume& v : volumes.List()) {
        EXPECT_EQ(v.mountPoint.size(), 3u) << v.mountPoint;
        if (v.mountPoint == root) {
            systemListed = true;
            EXPECT_TRUE(v.fixedDisk);
            EXPECT_FALSE(v.network);
        }
    }
    EXPECT_TRUE(systemListed) << root;
    EXPECT_TRUE(volumes.FreeBytes(root).has_value());
    EXPECT_FALSE(volumes.FreeBytes("Q:\\no such drive").has_value());

    // A path on the system drive, made or not yet, with either separator.
    const std::string temp = platform::SystemTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_NE(temp.back(), '\\');
    EXPECT_EQ(GetFileAttributesW(wintest::Wide(temp).c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    const std::string onSystem = root + "Windows/not made yet/x.txt";
    EXPECT_EQ(volumes.VolumeOf(onSystem), root);
    const auto record = volumes.VolumeRecordOf(onSystem);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->fixedDisk);
    EXPECT_EQ(volumes.VolumeOf("relative\\x.txt"), "");
    EXPECT_FALSE(volumes.VolumeRecordOf("").has_value());
}

}  // namespace
