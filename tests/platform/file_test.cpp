// Creation modes, no-follow opens, deletion by identity, link resolution and
// flushing while a large file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "FileTestSupport.h"
#include "TestEnv.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/Volumes.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
  protected:
    std::string P(const std::string& name) const { return sandbox.Path(name); }
    testenv::Sandbox sandbox{false};
};

#ifndef _WIN32
// The exact mode bits, whatever the umask. (POSIX only: Windows has no mode
// bits; the next test checks what they mean there, through access lists.)
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

TEST_F(FileTest, CreatedFilesGetTheirModeBitsWhateverTheUmask) {
    const mode_t old = ::umask(0);
    {
        platform::File a = platform::File::Open(P("a"), platform::OpenMode::CreateNew);
        platform::File b = platform::File::Open(P("b"), platform::OpenMode::CreateAlways);
        platform::File c = platform::File::Open(P("c"), platform::OpenMode::CreateNew, nullptr,
                                                platform::Permissions::ReadableFile());
        EXPECT_TRUE(a.IsOpen() && b.IsOpen() && c.IsOpen());
    }
    EXPECT_TRUE(platform::CreateFolder(P("d"), platform::Permissions::PrivateFolder()));
    ::umask(old);
    EXPECT_EQ(ModeOf(P("a")), 0600u);
    EXPECT_EQ(ModeOf(P("b")), 0600u);
    EXPECT_EQ(ModeOf(P("c")), 0644u);
    EXPECT_EQ(ModeOf(P("d")), 0700u);
}
#endif

TEST_F(FileTest, CreatedFilesArePrivateUnlessAskedOtherwise) {
    {
        platform::File a = platform::File::Open(P("a"), platform::OpenMode::CreateNew);
        platform::File b = platform::File::Open(P("b"), platform::OpenMode::CreateAlways);
        platform::File c = platform::File::Open(P("c"), platform::OpenMode::CreateNew, nullptr,
                                                platform::Permissions::ReadableFile());
        EXPECT_TRUE(a.IsOpen() && b.IsOpen() && c.IsOpen());
    }
    EXPECT_TRUE(platform::CreateFolder(P("d"), platform::Permissions::PrivateFolder()));
    EXPECT_TRUE(filetest::IsPrivate(P("a")));
    EXPECT_TRUE(filetest::IsPrivate(P("b")));
    EXPECT_FALSE(filetest::IsPrivate(P("c")));
    EXPECT_TRUE(filetest::IsPrivate(P("d")));

    // A copy carries the permissions of what it copies (never a set-id bit).
    testenv::WriteFile(P("src"), "data");
    filetest::MarkPermissions(P("src"));
    ASSERT_TRUE(platform::CopyFileReplace(P("src"), P("copy")));
    EXPECT_TRUE(filetest::HasMarkedPermissions(P("copy")));
    EXPECT_EQ(testenv::ReadFile(P("copy")), "data");
}

#ifdef _WIN32
// Anything but a file on a disk: a device.
std::string MakeSpecialFile(const std::string&) {
    return "\\\\.\\NUL";
}
#else
// Anything but a regular file: a FIFO nobody writes, which a blocking open
// would hang on.
std::string MakeSpecialFile(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}
#endif

TEST_F(FileTest, NoFollowOpensTakeOnlyRegularFiles) {
    testenv::WriteFile(P("target"), "target");
    const bool links = filetest::MakeLink(P("target"), P("link"));
    const std::string special = MakeSpecialFile(P("fifo"));
    ASSERT_FALSE(special.empty());
    fs::create_directories(P("folder"));
    struct Case {
        std::string path;
        bool opens;
        platform::ErrorKind error;
    };
    using platform::ErrorKind;
    std::vector<Case> cases = {{P("target"), true, ErrorKind::None},
                               {special, false, ErrorKind::Invalid},
                               {P("folder"), false, ErrorKind::None}};
    if (links)
        cases.push_back({P("link"), false, ErrorKind::Link});
    for (const auto mode :
         {platform::OpenMode::ReadNoFollow, platform::OpenMode::ReadWriteNoFollow}) {
        for (const Case& c : cases) {
            platform::SystemError error;
            platform::File f = platform::File::Open(c.path, mode, &error);
            EXPECT_EQ(f.IsOpen(), c.opens) << c.path;
            if (!c.opens && c.error != ErrorKind::None) {
                EXPECT_EQ(error.Kind(), c.error) << c.path << ": " << error.Text();
            }
        }
    }
    // A plain open takes no folder, and an exclusive one no existing name.
    platform::SystemError error;
    EXPECT_FALSE(platform::File::Open(P("folder"), platform::OpenMode::Read, &error).IsOpen());
    EXPECT_TRUE(error.Is(ErrorKind::IsFolder)) << error.Text();
    EXPECT_FALSE(platform::File::Open(P("target"), platform::OpenMode::CreateNew, &error).IsOpen());
    EXPECT_TRUE(error.Is(ErrorKind::Exists)) << error.Text();
    EXPECT_EQ(testenv::ReadFile(P("target")), "target");
    if (!links)
        GTEST_SKIP() << "links not checked: " << filetest::kNoLinks;
    // The by-name helpers that change a file never follow a link either.
    filetest::MakeReadOnly(P("target"));
    const platform::Permissions before = platform::InfoOf(P("target"))->permissions;
    EXPECT_TRUE(platform::SetAttributesNormal(P("link")));
    EXPECT_EQ(platform::InfoOf(P("target"))->permissions, before);
    EXPECT_FALSE(platform::CopyFileReplace(P("link"), P("copy")));
    EXPECT_FALSE(testenv::Exists(P("copy")));
}

TEST_F(FileTest, RemoveFileIfSameRemovesOnlyThatFile) {
    testenv::WriteFile(P("x"), "first");
    const auto first = platform::InfoOf(P("x"));
    ASSERT_TRUE(first && first->regular);
    // Another file took the name (the first is kept aside, so its inode
    // cannot be reused): it stays.
    fs::rename(P("x"), P("aside"));
    testenv::WriteFile(P("other"), "second");
    fs::rename(P("other"), P("x"));
    EXPECT_FALSE(platform::RemoveFileIfSame(P("x"), first->identity));
    EXPECT_EQ(testenv::ReadFile(P("x")), "second");
    // The same file, read-only, goes without a mode change.
    filetest::MakeReadOnly(P("x"));
    EXPECT_TRUE(platform::RemoveFileIfSame(P("x"), platform::InfoOf(P("x"))->identity));
    EXPECT_FALSE(testenv::Exists(P("x")));
}

TEST_F(FileTest, ResolvedPathFollowsLinksDanglingOnesIncluded) {
    const std::string root = platform::ResolvedPath(sandbox.Root());
    fs::create_directories(P("real/sub"));
    testenv::WriteFile(P("real/sub/f"), "f");
    const bool links = filetest::MakeLink(P("real"), P("dirlink")) &&
                       filetest::MakeLink("real/sub/f", P("relative")) &&
                       filetest::MakeLink(P("dirlink/sub/missing"), P("dangling")) &&
                       filetest::MakeLink(P("dangling"), P("chain"));
    struct Case {
        const char* path;
        const char* resolved;
        bool link;
    };
    const Case cases[] = {
        {"dirlink/sub/f", "real/sub/f", true},
        {"relative", "real/sub/f", true},
        {"dangling", "real/sub/missing", true},
        {"chain", "real/sub/missing", true},
        {"dirlink/new", "real/new", true},
        {"real/./sub/../sub/f", "real/sub/f", false},
        {"real/sub/missing", "real/sub/missing", false},
    };
    for (const Case& c : cases) {
        if (c.link && !links)
            continue;
        EXPECT_EQ(platform::ResolvedPath(P(c.path)),
                  platform::NormalizePathText(platform::JoinPath(root, c.resolved)))
            << c.path;
    }
    if (!links)
        GTEST_SKIP() << "links not checked: " << filetest::kNoLinks;
}

// The helpers that work on paths: a rename that must not replace leaves
// both files, one that may replaces; appending makes a private file and adds
// at its end; a listing tells folders from files; a read-only file is
// removed as unlink would remove it.
TEST_F(FileTest, PathHelpersRenameAppendListAndRemove) {
    testenv::WriteFile(P("a"), "a");
    testenv::WriteFile(P("b"), "b");
    platform::Failure why;
    EXPECT_FALSE(platform::RenameNoReplace(P("a"), P("b"), &why));
    EXPECT_TRUE(why.error.Is(platform::ErrorKind::Exists)) << why.Sentence();
    EXPECT_EQ(testenv::ReadFile(P("a")), "a");
    EXPECT_EQ(testenv::ReadFile(P("b")), "b");
    EXPECT_TRUE(platform::RenameNoReplace(P("a"), P("c")));
    EXPECT_TRUE(platform::RenameReplace(P("c"), P("b")));
    EXPECT_EQ(testenv::ReadFile(P("b")), "a");
    EXPECT_FALSE(testenv::Exists(P("a")) || testenv::Exists(P("c")));

    EXPECT_TRUE(platform::AppendToFile(P("log"), "one\n"));
    EXPECT_TRUE(platform::AppendToFile(P("log"), "two\n"));
    EXPECT_EQ(testenv::ReadFile(P("log")), "one\ntwo\n");
    EXPECT_TRUE(filetest::IsPrivate(P("log")));

    ASSERT_TRUE(platform::CreateFolder(P("sub")));
    EXPECT_TRUE(platform::CreateFolder(P("sub")));  // already there
    EXPECT_FALSE(platform::CreateFolder(P("b")));   // a file of that name
    const auto listed = platform::ListFolder(sandbox.Root());
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> seen;
    for (const platform::DirEntry& entry : *listed) {
        if (entry.name != "b" && entry.name != "log" && entry.name != "sub")
            continue;  // the sandbox's own
        seen.push_back(entry.name + (entry.isDirectory ? "/" : "") + std::to_string(entry.size));
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "b1");
    EXPECT_EQ(seen[1], "log8");
    EXPECT_EQ(seen[2].substr(0, 4), "sub/");
    EXPECT_FALSE(platform::ListFolder(P("missing")).has_value());

    filetest::MakeReadOnly(P("b"));
    EXPECT_TRUE(platform::SyncParentFolder(P("b")));
    EXPECT_TRUE(platform::RemoveFile(P("b")));
    EXPECT_FALSE(platform::PathExists(P("b")));
    EXPECT_FALSE(platform::RemoveFile(P("b")));
    EXPECT_FALSE(platform::RemoveFile(P("sub")));  // a folder is no file
    EXPECT_TRUE(platform::IsDirectory(P("sub")));
}

// A full disk simulated after so many bytes: the write that meets it is cut
// short and fails as a full disk, later ones write nothing, and writing goes
// on once the fault is cleared.
TEST_F(FileTest, AnInjectedWriteFaultCutsTheWriteThatMeetsIt) {
    platform::File file = platform::File::Open(P("short"), platform::OpenMode::CreateNew);
    ASSERT_TRUE(file.IsOpen());
    platform::InjectWriteFaultAfter(5);
    EXPECT_EQ(file.Write("0123456789", 10), 5u);
    EXPECT_TRUE(file.LastError().Is(platform::ErrorKind::NoSpace)) << file.LastError().Text();
    EXPECT_EQ(file.Write("x", 1), 0u);
    platform::ClearWriteFault();
    EXPECT_TRUE(file.WriteAll("ab", 2));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(testenv::ReadFile(P("short")), "01234ab");
}

// A large file handed to storage piece by piece gets flushed on a thread of
// its own; moving the file, syncing it and handing its descriptor over must
// neither lose data nor leave that thread behind (the sanitizer builds watch).
TEST_F(FileTest, LargeFileFlushedWhileWrittenKeepsEveryByte) {
    constexpr std::size_t kPiece = 1 << 20;
    constexpr int kPieces = 48;
    std::vector<unsigned char> piece(kPiece);
    auto fill = [&](int n) {
        for (std::size_t i = 0; i < kPiece; ++i)
            piece[i] = static_cast<unsigned char>(i * 31 + static_cast<std::size_t>(n) * 7);
    };
    platform::File first = platform::File::Open(P("big"), platform::OpenMode::CreateNew);
    ASSERT_TRUE(first.IsOpen());
    platform::File file;
    for (int n = 0; n < kPieces; ++n) {
        if (n == kPieces / 2)
            file = std::move(first);  // moved while its flushes run
        platform::File& target = n < kPieces / 2 ? first : file;
        fill(n);
        ASSERT_TRUE(target.WriteAll(piece.data(), piece.size()));
        target.StartWriteBack(static_cast<std::uint64_t>(n) * kPiece, kPiece);
    }
    EXPECT_TRUE(file.Sync());
    // Written on after the sync, handed over without another one.
    ASSERT_TRUE(file.WriteAll(piece.data(), 16));
    for (int n = 0; n < 20; ++n)
        file.StartWriteBack(0, kPiece);
    platform::UniqueFd fd = file.ReleaseDescriptor();
    EXPECT_TRUE(fd.Reset());

    std::ifstream in(P("big"), std::ios::binary);
    std::vector<unsigned char> got(kPiece);
    for (int n = 0; n < kPieces; ++n) {
        fill(n);
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(got.data()), kPiece)) << n;
        ASSERT_EQ(got, piece) << "piece " << n;
    }
    EXPECT_EQ(fs::file_size(P("big")), kPieces * kPiece + 16);
}

// The kernel tells a write-back error to one caller only; when that was the
// early flush thread, the file's own Sync and Close must still fail with it.
TEST_F(FileTest, AFailedEarlyFlushFailsSyncAndClose) {
    const std::vector<unsigned char> piece(1 << 20, 0x5a);
    for (const bool viaSync : {true, false}) {
        const std::string path = P(viaSync ? "synced" : "closed");
        platform::File file = platform::File::Open(path, platform::OpenMode::CreateNew);
        ASSERT_TRUE(file.IsOpen());
        platform::InjectEarlyFlushFault(true);
        for (std::uint64_t n = 0; n < 40; ++n) {
            ASSERT_TRUE(file.WriteAll(piece.data(), piece.size()));
            file.StartWriteBack(n * piece.size(), piece.size());
        }
        const bool ok = viaSync ? file.Sync() : file.Close();
        platform::InjectEarlyFlushFault(false);
        EXPECT_FALSE(ok) << viaSync;
        EXPECT_TRUE(file.LastError().Is(platform::ErrorKind::Io)) << viaSync;
    }
}

}  // namespace
