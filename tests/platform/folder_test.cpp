// Held folders: reached without following a link on the way (in one call or
// component by component), checked against an identity, and every file step
// relative to the folder held, whatever its path leads to by then.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "FileTestSupport.h"
#include "TestEnv.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/PathText.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

class FolderTest : public ::testing::Test {
  protected:
    FolderTest() {
        fs::create_directories(P("real/inner"));
        fs::create_directories(P("other"));
        links = filetest::MakeLink(P("real"), P("link"));
    }
    ~FolderTest() override { platform::InjectNoSinglePassFolderOpen(false); }
    std::string P(const std::string& name) const { return sandbox.Path(name); }
    testenv::Sandbox sandbox{false};
    bool links = false;
};

TEST_F(FolderTest, NoLinkIsFollowedOnTheWayExceptThoseResolvedFirst) {
    // Where links cannot be made, the folder itself stands in for the link.
    const std::string link = links ? "link" : "real";
    for (const bool componentwise : {false, true}) {
        platform::InjectNoSinglePassFolderOpen(componentwise);
        const std::string how = componentwise ? "component by component" : "in one call";
        platform::Failure why;
        EXPECT_TRUE(platform::Folder::OpenNoFollow(P("real/inner")).IsOpen()) << how;
        for (const char* viaLink : {"link", "link/inner"}) {
            if (!links)
                break;
            EXPECT_FALSE(platform::Folder::OpenNoFollow(P(viaLink), &why).IsOpen()) << how;
            EXPECT_EQ(why.Reason(), "A folder on the path is a symbolic link") << how;
        }
        // Resolved by the caller first, the same path is fine, and it is the
        // folder the link led to when it was resolved.
        const platform::Folder resolved = platform::Folder::OpenResolved(P(link + "/inner"));
        ASSERT_TRUE(resolved.IsOpen()) << how;
        EXPECT_EQ(resolved.Identity(), *platform::EntryIdOf(P("real/inner"))) << how;
        EXPECT_EQ(resolved.Path(), platform::ResolvedPath(P("real/inner"))) << how;
        EXPECT_FALSE(platform::Folder::OpenNoFollow(P("missing"), &why).IsOpen()) << how;
        EXPECT_TRUE(why.error.Is(platform::ErrorKind::NotFound)) << how;
        // A file on the way is no folder.
        testenv::WriteFile(P("file"), "");
        EXPECT_FALSE(platform::Folder::OpenNoFollow(P("file/inner"), &why).IsOpen()) << how;
        EXPECT_FALSE(platform::Folder::OpenNoFollow(P("file"), &why).IsOpen()) << how;
    }
    // The folder an item was found in, and no other.
    platform::Failure why;
    const auto expected = platform::EntryIdOf(P("real"));
    EXPECT_TRUE(platform::Folder::OpenResolved(P(link), expected).IsOpen());
    EXPECT_FALSE(platform::Folder::OpenResolved(P("other"), expected, &why).IsOpen());
    EXPECT_EQ(why.Reason(), "It is no longer the folder the item was found in");
    if (!links)
        GTEST_SKIP() << "links not checked: " << filetest::kNoLinks;
}

// Every step lands in the folder held, even after its path was exchanged
// with a link to another folder (or, where links cannot be made, with
// another folder).
TEST_F(FolderTest, StepsStayInTheHeldFolderWhenItsPathIsSwapped) {
    const platform::Folder folder = platform::Folder::OpenNoFollow(P("real"));
    ASSERT_TRUE(folder.IsOpen());
    testenv::WriteFile(P("real/victim"), "mine");
    testenv::WriteFile(P("other/victim"), "someone else's");
    const auto victim = *platform::EntryIdOf(P("real/victim"));
    const bool swap = filetest::HeldFolderSurvivesItsMove();
    std::string held = "real";
    std::string other = "other";
    if (swap) {
        fs::rename(P("real"), P("moved"));
        held = "moved";
        if (links) {
            ASSERT_TRUE(filetest::MakeLink(P("other"), P("real")));
        } else {
            fs::rename(P("other"), P("real"));
            other = "real";
        }
    }

    bool taken = false;
    platform::File made = folder.Create("new", nullptr, &taken);
    ASSERT_TRUE(made.IsOpen());
    ASSERT_TRUE(made.WriteAll("abc", 3));
    EXPECT_FALSE(folder.Create("new", nullptr, &taken).IsOpen());
    EXPECT_TRUE(taken);
    EXPECT_TRUE(folder.RenameNoReplace("new", folder, "renamed"));
    EXPECT_FALSE(folder.RenameNoReplace("renamed", folder, "victim"));  // taken: not replaced
    EXPECT_TRUE(folder.Sync());
    ASSERT_TRUE(folder.RemoveIfSame("victim", victim));
    EXPECT_EQ(testenv::ReadFile(P(held + "/renamed")), "abc");
    EXPECT_FALSE(testenv::Exists(P(held + "/victim")));
    EXPECT_EQ(testenv::ReadFile(P(other + "/victim")), "someone else's");
    EXPECT_FALSE(testenv::Exists(P(other + "/renamed")));

    // A name is only ever one entry of the folder, never a path (nor, on
    // Windows, a stream of a file).
    platform::Failure why;
    for (const std::string& name : filetest::kNotPlainNames) {
        EXPECT_FALSE(folder.Open(name, platform::OpenMode::ReadNoFollow).IsOpen()) << name;
        EXPECT_FALSE(folder.Create(name).IsOpen()) << name;
        EXPECT_TRUE(folder.EntryMissing(name)) << name;
    }
    // Removing by identity takes the name only while it holds that file.
    EXPECT_FALSE(folder.RemoveIfSame("renamed", victim, &why));
    EXPECT_EQ(why.Reason(), "Another file has taken its name");
    EXPECT_TRUE(testenv::Exists(P(held + "/renamed")));

    if (!swap)
        GTEST_SKIP() << "the folder was not moved: " << filetest::kNoMovedFolders;
    if (!links)
        GTEST_SKIP() << "links not checked: " << filetest::kNoLinks;
    // A link in it is never followed.
    ASSERT_TRUE(filetest::MakeLink(P(other + "/victim"), P(held + "/link")));
    EXPECT_FALSE(folder.Open("link", platform::OpenMode::ReadNoFollow, &why).IsOpen());
    EXPECT_TRUE(folder.InfoOf("link")->symlink);
}

TEST_F(FolderTest, CopyWritesThroughItsOwnFileAndReplacesTheTarget) {
    const platform::Folder folder = platform::Folder::OpenNoFollow(P("real"));
    testenv::WriteFile(P("source"), "container bytes");
    filetest::MarkPermissions(P("source"));
    testenv::WriteFile(P("real/target"), "old");
    platform::File source = platform::File::Open(P("source"), platform::OpenMode::ReadNoFollow);
    ASSERT_TRUE(folder.CopyInto(source, "target"));
    EXPECT_EQ(testenv::ReadFile(P("real/target")), "container bytes");
    EXPECT_TRUE(filetest::HasMarkedPermissions(P("real/target")));
    // Nothing else is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(P("real")), fs::directory_iterator()), 2);
}

// A folder deeper than the old 260-character limit, named with either
// separator the system accepts, is the same folder, and its files are made,
// found and removed through it.
TEST_F(FolderTest, LongPathsWithEitherSeparatorReachTheSameFolder) {
    std::string deep = P("real");
    for (int level = 0; level < 12; ++level) {
        deep += "/" + std::string(30, static_cast<char>('a' + level));
        ASSERT_TRUE(platform::CreateFolder(deep)) << deep.size();
    }
    ASSERT_GT(deep.size(), 300u);
    platform::Failure why;
    const platform::Folder folder = platform::Folder::OpenNoFollow(deep, &why);
    ASSERT_TRUE(folder.IsOpen()) << why.Sentence();
    const platform::Folder native =
        platform::Folder::OpenNoFollow(platform::NativeSeparators(deep), &why);
    ASSERT_TRUE(native.IsOpen()) << why.Sentence();
    EXPECT_EQ(native.Identity(), folder.Identity());

    platform::File made = folder.Create("file", &why);
    ASSERT_TRUE(made.IsOpen()) << why.Sentence();
    ASSERT_TRUE(made.WriteAll("deep", 4) && made.Close());
    EXPECT_EQ(platform::FileSize(deep + "/file"), 4u);
    const auto info = folder.InfoOf("file");
    ASSERT_TRUE(info && info->regular);
    EXPECT_EQ(platform::EntryIdOf(platform::NativeSeparators(deep + "/file")), info->identity);
    EXPECT_TRUE(folder.RemoveIfSame("file", info->identity, &why)) << why.Sentence();
    EXPECT_TRUE(folder.EntryMissing("file"));
}

#ifndef _WIN32
// POSIX only: owners and mode bits; tests/platform/windows/folder_test.cpp
// checks the same through access lists.
TEST_F(FolderTest, TemporaryFoldersMustBeTheUsersOrStickyAndNotWritableByOthers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    struct Case {
        unsigned mode;
        uid_t owner;
        bool safe;
    };
    const Case cases[] = {
        {0700, 0, true},  {0755, 0, true},      {01777, 0, true},      {0777, 0, false},
        {0770, 0, false}, {0700, 65534, false}, {01777, 65534, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string path = P("t" + std::to_string(round++));
        ASSERT_TRUE(platform::CreateFolder(path));
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        const platform::Folder folder = platform::Folder::OpenNoFollow(path);
        ASSERT_TRUE(folder.IsOpen());
        EXPECT_EQ(!folder.UnsafeForTemporaries(), c.safe) << std::oct << c.mode << " " << c.owner;
    }
}

#endif

}  // namespace
