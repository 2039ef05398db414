#include <gtest/gtest.h>

#include <filesystem>

#include "TestEnv.h"
#include "platform/Volumes.h"

namespace {

TEST(VolumesTest, NormalizedPathTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/usr/", "/usr"},
        {"/a//b/./c", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/../../etc", "/etc"},
        {"a//b/", "a/b"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(platform::NormalizePathText(in), out) << in;

    EXPECT_TRUE(platform::IsSameOrBelow("/usr/bin", "/usr"));
    EXPECT_TRUE(platform::IsSameOrBelow("/usr", "/usr/"));
    EXPECT_FALSE(platform::IsSameOrBelow("/usrlocal", "/usr"));
    EXPECT_TRUE(platform::IsSameOrBelow("/x", "/"));
}

TEST(VolumesTest, MountTableClassification) {
    testenv::Sandbox sandbox(false);
    namespace fs = std::filesystem;
    const std::string data = sandbox.Path("my data");
    const std::string share = sandbox.Path("share");
    const std::string hidden = sandbox.Path("twice");
    for (const auto& d : {data, share, hidden})
        fs::create_directories(d);
    testenv::WriteFile(sandbox.Path("hosts"), "");
    auto escaped = [](std::string path) {
        std::string out;
        for (char c : path)
            out += c == ' ' ? std::string("\\040") : std::string(1, c);
        return out;
    };
    const std::string table =
        "28 1 0:50 / / rw,relatime - overlay overlay rw,lowerdir=/x\n"
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "26 28 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
        "40 28 259:1 / " +
        escaped(data) +
        " rw shared:1 - ext4 /dev/nvme0n1p1 rw\n"
        "41 28 0:60 / " +
        share +
        " rw - nfs4 server:/export rw\n"
        "42 28 0:61 / " +
        hidden +
        " rw - tmpfs tmpfs rw\n"
        "43 28 0:62 / " +
        hidden +
        " rw - xfs /dev/sdz1 rw\n"
        "44 28 254:0 /etc/hosts " +
        sandbox.Path("hosts") + " rw - ext4 /dev/vda rw\n";
    testenv::WriteFile(sandbox.Path("mountinfo"), table);

    platform::RealVolumeProvider provider(sandbox.Path("mountinfo"));
    const auto list = provider.List();
    ASSERT_EQ(list.size(), 6u);  // the bind-mounted file is no volume; "twice" once
    EXPECT_EQ(list[0].mountPoint, "/");
    EXPECT_TRUE(list[0].fixedDisk);   // the system volume always counts
    EXPECT_FALSE(list[1].fixedDisk);  // proc
    EXPECT_FALSE(list[2].fixedDisk);  // tmpfs
    EXPECT_EQ(list[3].mountPoint, data);
    EXPECT_TRUE(list[3].fixedDisk);
    EXPECT_TRUE(list[4].network);
    EXPECT_FALSE(list[4].fixedDisk);
    EXPECT_EQ(list[5].mountPoint, hidden);
    EXPECT_EQ(list[5].fsType, "xfs");  // the later mount hides the earlier

    EXPECT_EQ(provider.VolumeOf(data + "/sub/file.txt"), data);
    EXPECT_EQ(provider.VolumeOf(share + "x/file"), "/");
    EXPECT_EQ(provider.VolumeOf("relative/file"), "");
}

TEST(VolumesTest, FreeSpaceOfThisMachine) {
    platform::RealVolumeProvider provider;
    EXPECT_TRUE(provider.FreeBytes("/").has_value());
    EXPECT_FALSE(provider.FreeBytes("/no/such/mount/point").has_value());
    bool rootListed = false;
    for (const auto& v : provider.List())
        rootListed = rootListed || (v.mountPoint == "/" && v.fixedDisk);
    EXPECT_TRUE(rootListed);
    EXPECT_EQ(provider.VolumeOf("/definitely/not/there"), "/");
}

}  // namespace
