// Held folders: reached without following a link on the way (in one call or
// component by component), checked against an identity, and every file step
// relative to the folder held, whatever its path leads to by then.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestEnv.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace {

namespace fs = std::filesystem;

class FolderTest : public ::testing::Test {
  protected:
    FolderTest() {
        fs::create_directories(P("real/inner"));
        fs::create_directories(P("other"));
        fs::create_symlink(P("real"), P("link"));
    }
    ~FolderTest() override { platform::InjectNoSinglePassFolderOpen(false); }
    std::string P(const std::string& name) const { return sandbox.Path(name); }
    testenv::Sandbox sandbox{false};
};

TEST_F(FolderTest, NoLinkIsFollowedOnTheWayExceptThoseResolvedFirst) {
    for (const bool componentwise : {false, true}) {
        platform::InjectNoSinglePassFolderOpen(componentwise);
        const std::string how = componentwise ? "component by component" : "in one call";
        platform::Failure why;
        EXPECT_TRUE(platform::Folder::OpenNoFollow(P("real/inner")).IsOpen()) << how;
        for (const char* viaLink : {"link", "link/inner"}) {
            EXPECT_FALSE(platform::Folder::OpenNoFollow(P(viaLink), &why).IsOpen()) << how;
            EXPECT_EQ(why.Reason(), "A folder on the path is a symbolic link") << how;
        }
        // Resolved by the caller first, the same path is fine, and it is the
        // folder the link led to when it was resolved.
        const platform::Folder resolved = platform::Folder::OpenResolved(P("link/inner"));
        ASSERT_TRUE(resolved.IsOpen()) << how;
        EXPECT_EQ(resolved.Identity(), *platform::EntryIdOf(P("real/inner"))) << how;
        EXPECT_EQ(resolved.Path(), platform::ResolvedPath(P("real/inner"))) << how;
        EXPECT_FALSE(platform::Folder::OpenNoFollow(P("missing"), &why).IsOpen()) << how;
        EXPECT_TRUE(why.error.Is(platform::ErrorKind::NotFound)) << how;
    }
    // The folder an item was found in, and no other.
    platform::Failure why;
    const auto expected = platform::EntryIdOf(P("real"));
    EXPECT_TRUE(platform::Folder::OpenResolved(P("link"), expected).IsOpen());
    EXPECT_FALSE(platform::Folder::OpenResolved(P("other"), expected, &why).IsOpen());
    EXPECT_EQ(why.Reason(), "It is no longer the folder the item was found in");
}

// Every step lands in the folder held, even after its path was exchanged
// with a link to another folder.
TEST_F(FolderTest, StepsStayInTheHeldFolderWhenItsPathIsSwapped) {
    const platform::Folder folder = platform::Folder::OpenNoFollow(P("real"));
    ASSERT_TRUE(folder.IsOpen());
    testenv::WriteFile(P("real/victim"), "mine");
    testenv::WriteFile(P("other/victim"), "someone else's");
    const auto victim = *platform::EntryIdOf(P("real/victim"));
    fs::rename(P("real"), P("moved"));
    fs::create_symlink(P("other"), P("real"));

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
    EXPECT_EQ(testenv::ReadFile(P("moved/renamed")), "abc");
    EXPECT_FALSE(testenv::Exists(P("moved/victim")));
    EXPECT_EQ(testenv::ReadFile(P("other/victim")), "someone else's");
    EXPECT_FALSE(testenv::Exists(P("other/renamed")));

    // A name is only ever one entry of the folder, never a path, and a link
    // in it is never followed.
    fs::create_symlink(P("other/victim"), P("moved/link"));
    platform::Failure why;
    EXPECT_FALSE(folder.Open("link", platform::OpenMode::ReadNoFollow, &why).IsOpen());
    EXPECT_FALSE(folder.Open("../other/victim", platform::OpenMode::ReadNoFollow).IsOpen());
    EXPECT_FALSE(folder.Create("../other/new").IsOpen());
    EXPECT_TRUE(folder.InfoOf("link")->symlink);
    // Removing by identity takes the name only while it holds that file.
    EXPECT_FALSE(folder.RemoveIfSame("renamed", victim, &why));
    EXPECT_EQ(why.Reason(), "Another file has taken its name");
    EXPECT_TRUE(testenv::Exists(P("moved/renamed")));
}

TEST_F(FolderTest, CopyWritesThroughItsOwnFileAndReplacesTheTarget) {
    const platform::Folder folder = platform::Folder::OpenNoFollow(P("real"));
    testenv::WriteFile(P("source"), "container bytes");
    ASSERT_EQ(::chmod(P("source").c_str(), 0640), 0);
    testenv::WriteFile(P("real/target"), "old");
    platform::File source = platform::File::Open(P("source"), platform::OpenMode::ReadNoFollow);
    ASSERT_TRUE(folder.CopyInto(source, "target"));
    EXPECT_EQ(testenv::ReadFile(P("real/target")), "container bytes");
    struct stat st {};
    ASSERT_EQ(::stat(P("real/target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing else is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(P("real")), fs::directory_iterator()), 2);
}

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

}  // namespace
