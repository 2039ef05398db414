/*
 * Checks the volume layer. Path texts are normalised and compared by whole folder names. A mount
 * table in mountinfo format is read from a file into a list of volumes with fixed-disk and network
 * flags. A path is mapped to the volume holding it, including through symbolic links and when no
 * mount entry covers it at all. RealVolumeProvider is given a table path so the tests can feed it
 * tables written in the sandbox; the default-constructed one is checked against this machine.
 * FakeVolumeProvider takes volumes added by hand, which isolates link resolution from any real
 * table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "TestEnv.h"
#include "platform/Diagnostics.h"
#include "platform/Volumes.h"

namespace {

TEST(VolumesTest, NormalizedPathTexts) {
    // Going above the root stays at the root ("/../../etc" gives "/etc"). A relative path stays
    // relative, and the empty text stays empty.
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

    // The comparison works on whole folder names: "/usrlocal" is not below "/usr". A trailing
    // separator on the base does not matter, and every absolute path is below "/".
    EXPECT_TRUE(platform::IsSameOrBelow("/usr/bin", "/usr"));
    EXPECT_TRUE(platform::IsSameOrBelow("/usr", "/usr/"));
    EXPECT_FALSE(platform::IsSameOrBelow("/usrlocal", "/usr"));
    EXPECT_TRUE(platform::IsSameOrBelow("/x", "/"));
}

TEST(VolumesTest, MountTableClassification) {
    testenv::Sandbox sandbox(false);
    namespace fs = std::filesystem;
    // The blank in "my data" must be written in the table as the octal escape \040, as mountinfo
    // does. The provider has to decode it to match the real folder.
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
    // Each line follows mountinfo's layout: mount id, parent id, device, root inside the file
    // system, mount point, options, optional fields, "-", file-system type, source. The last
    // entry's root is a single file, which makes it a bind-mounted file.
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
    // The overlay root comes first and is a fixed disk, although overlay is not a disk type.
    EXPECT_EQ(list[0].mountPoint, "/");
    EXPECT_TRUE(list[0].fixedDisk);   // the system volume always counts
    EXPECT_FALSE(list[1].fixedDisk);  // proc
    EXPECT_FALSE(list[2].fixedDisk);  // tmpfs
    EXPECT_EQ(list[3].mountPoint, data);
    EXPECT_TRUE(list[3].fixedDisk);
    // The nfs4 entry is marked as network and not as a fixed disk.
    EXPECT_TRUE(list[4].network);
    EXPECT_FALSE(list[4].fixedDisk);
    EXPECT_EQ(list[5].mountPoint, hidden);
    EXPECT_EQ(list[5].fsType, "xfs");  // the later mount hides the earlier

    // A path maps to the mount that holds it, found through its folders.
    EXPECT_EQ(provider.VolumeOf(data + "/sub/file.txt"), data);
    // The folder "sharex" only starts with the same text as "share", so the path falls to "/".
    EXPECT_EQ(provider.VolumeOf(share + "x/file"), "/");
    // A relative path maps to no volume.
    EXPECT_EQ(provider.VolumeOf("relative/file"), "");
}

TEST(VolumesTest, FreeSpaceOfThisMachine) {
    platform::RealVolumeProvider provider;
    EXPECT_TRUE(provider.FreeBytes("/").has_value());
    // A path that does not exist has no free space.
    EXPECT_FALSE(provider.FreeBytes("/no/such/mount/point").has_value());
    bool rootListed = false;
    for (const auto& v : provider.List())
        rootListed = rootListed || (v.mountPoint == "/" && v.fixedDisk);
    EXPECT_TRUE(rootListed);
    // A missing path still maps to "/", the mount that covers its text.
    EXPECT_EQ(provider.VolumeOf("/definitely/not/there"), "/");
}

// The volume of a path is the one its bytes go to: a link onto another
// volume leads there, for a file that is there and for one yet to be made.
TEST(VolumesTest, PathThroughALinkBelongsToTheVolumeItLeadsTo) {
    testenv::Sandbox sandbox(false);
    namespace fs = std::filesystem;
    const std::string other = sandbox.Path("other");
    fs::create_directories(other + "/photos");
    testenv::WriteFile(other + "/photos/big.raw", "x");
    // Pictures is a symbolic link that leads into the other volume.
    fs::create_directory_symlink(other + "/photos", sandbox.Path("Pictures"));
    platform::FakeVolumeProvider provider;
    provider.Add({"/", "ext4", true, false}, 0);
    provider.Add({other, "xfs", true, false}, 0);
    EXPECT_EQ(provider.VolumeOf(sandbox.Path("Pictures/big.raw")), other);
    // A path that does not exist yet below the link is still resolved through the part that
    // exists.
    EXPECT_EQ(provider.VolumeOf(sandbox.Path("Pictures/new/deeper.txt")), other);
    EXPECT_EQ(provider.VolumeOf(sandbox.Path("Pictures")), other);
    // A path with no link in it stays on "/".
    EXPECT_EQ(provider.VolumeOf(sandbox.Path("plain.txt")), "/");
    ASSERT_TRUE(provider.VolumeRecordOf(sandbox.Path("Pictures/big.raw")));
    // The record found is the other volume's record, so its file-system type is xfs.
    EXPECT_EQ(provider.VolumeRecordOf(sandbox.Path("Pictures/big.raw"))->fsType, "xfs");
}

// A file system the mount table does not show (a chroot whose root is no
// mount point; here a table without it) is placed by the path's own device:
// the topmost folder above the path on that device, with its free space,
// listed from then on and reported once.
TEST(VolumesTest, PathOnNoListedFileSystemTakesItsOwnDevice) {
    testenv::Sandbox sandbox(false);
    namespace fs = std::filesystem;
    const std::string proc = sandbox.Path("proc");
    fs::create_directories(proc);
    fs::create_directories(sandbox.Path("data"));
    // The table lists only the proc folder, so no entry, not even "/", covers the data folder.
    testenv::WriteFile(sandbox.Path("mountinfo"),
                       "22 28 0:21 / " + proc + " rw,relatime - proc proc rw\n");
    std::vector<std::string> said;
    // Collects every diagnostic message, so the test can count how often the fallback is reported.
    platform::SetDiagnosticSink([&](const std::string& message) { said.push_back(message); });

    platform::RealVolumeProvider provider(sandbox.Path("mountinfo"));
    const std::string path = sandbox.Path("data/item.txt");
    const std::string volume = provider.VolumeOf(path);
    // A second path on the same device gets the same volume. Together with the single message
    // checked below, this shows the fallback is reported once.
    EXPECT_EQ(provider.VolumeOf(sandbox.Path("data/other.txt")), volume);
    // Removes the sink before `said` is checked, so later messages are not collected.
    platform::SetDiagnosticSink(nullptr);

    ASSERT_FALSE(volume.empty());
    EXPECT_TRUE(platform::IsSameOrBelow(path, volume)) << volume;
    struct stat mine {
    }, top{}, above{};
    ASSERT_EQ(stat(sandbox.Path("data").c_str(), &mine), 0);
    ASSERT_EQ(stat(volume.c_str(), &top), 0);
    // The volume is on the data folder's device, and its parent is on another device, so it is the
    // topmost folder of that device. When the volume is "/" there is no parent to compare.
    EXPECT_EQ(top.st_dev, mine.st_dev);
    if (volume != "/") {
        ASSERT_EQ(stat(fs::path(volume).parent_path().c_str(), &above), 0);
        EXPECT_NE(above.st_dev, mine.st_dev) << volume;
    }
    EXPECT_TRUE(provider.FreeBytes(volume).has_value());
    ASSERT_TRUE(provider.VolumeRecordOf(path));
    EXPECT_EQ(provider.VolumeRecordOf(path)->mountPoint, volume);
    // The fallback volume is not marked as a network volume.
    EXPECT_FALSE(provider.VolumeRecordOf(path)->network);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], ">>> No mount entry holds " + path +
                           "; its volume is taken from its own device: " + volume);
    // A listed file system keeps its mount entry.
    EXPECT_EQ(provider.VolumeOf(proc + "/self"), proc);
}

}  // namespace
