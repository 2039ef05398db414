/*
 * Checks MayReachSameFile on spellings of one file: dot segments, doubled slashes, a hard link
 * and, when links can be made, a linked folder and a link to the file. Another file or a missing
 * one must not match. Names that do not exist yet match only when their names agree and their
 * folders are one folder. Without links the link cases are dropped, and the test ends in a skip
 * after the other checks have run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "FileTestSupport.h"
#include "TestEnv.h"
#include "platform/FileIdentity.h"

namespace {

namespace fs = std::filesystem;

TEST(FileIdentityTest, SpellingsOfOneFileOrPlaceAreRecognised) {
    testenv::Sandbox sandbox(false);
    const std::string dir = sandbox.Path("docs");
    fs::create_directories(dir);
    const std::string file = dir + "/report.txt";
    testenv::WriteFile(file, "data");
    testenv::WriteFile(dir + "/other.txt", "other");
    // Whether links can be made here decides the cases added below.
    const bool links = filetest::MakeLink(dir, sandbox.Path("linked")) &&
                       filetest::MakeLink(file, sandbox.Path("to-report"));
    fs::create_hard_link(file, sandbox.Path("hard-report"));

    struct Case {
        std::string candidate;
        bool same;
    };
    std::vector<Case> cases = {
        {file, true},
        {dir + "/./report.txt", true},
        {dir + "//report.txt", true},
        {sandbox.Path("hard-report"), true},
        {dir + "/other.txt", false},
        {dir + "/missing.txt", false},
    };
    if (links) {
        cases.push_back({sandbox.Path("linked/report.txt"), true});
        cases.push_back({sandbox.Path("to-report"), true});
    }
    for (const auto& c : cases)
        EXPECT_EQ(platform::MayReachSameFile(c.candidate, file), c.same) << c.candidate;

    // Names that do not exist yet are one place when their folders are one folder.
    EXPECT_TRUE(platform::MayReachSameFile(sandbox.Path(links ? "linked/new.txt" : "docs/new.txt"),
                                           dir + "/./new.txt"));
    // Same folder, different names, neither existing: not one place.
    EXPECT_FALSE(platform::MayReachSameFile(dir + "/new.txt", dir + "/new2.txt"));
    // A missing folder cannot be shown to be the same folder, so no match.
    EXPECT_FALSE(platform::MayReachSameFile(sandbox.Path("nowhere/new.txt"), dir + "/new.txt"));
    if (!links)
        GTEST_SKIP() << "links not checked: " << filetest::kNoLinks;
}

}  // namespace
