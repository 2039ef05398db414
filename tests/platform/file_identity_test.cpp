#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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
    fs::create_directory_symlink(dir, sandbox.Path("linked"));
    fs::create_symlink(file, sandbox.Path("to-report"));
    fs::create_hard_link(file, sandbox.Path("hard-report"));

    const struct {
        std::string candidate;
        bool same;
    } cases[] = {
        {file, true},
        {dir + "/./report.txt", true},
        {dir + "//report.txt", true},
        {sandbox.Path("linked/report.txt"), true},
        {sandbox.Path("to-report"), true},
        {sandbox.Path("hard-report"), true},
        {dir + "/other.txt", false},
        {dir + "/missing.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MayReachSameFile(c.candidate, file), c.same) << c.candidate;

    // Names that do not exist yet are one place when their folders are one folder.
    EXPECT_TRUE(platform::MayReachSameFile(sandbox.Path("linked/new.txt"), dir + "/./new.txt"));
    EXPECT_FALSE(platform::MayReachSameFile(dir + "/new.txt", dir + "/new2.txt"));
    EXPECT_FALSE(platform::MayReachSameFile(sandbox.Path("nowhere/new.txt"), dir + "/new.txt"));
}

}  // namespace
