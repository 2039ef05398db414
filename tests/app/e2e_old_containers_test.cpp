// Containers written before the compressor went parallel (the fixtures hold
// them beside their originals) still decrypt through a whole silent job.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "ProgramRunner.h"
#include "TestEnv.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(OldContainersTest, SingleStreamContainersDecryptToTheirOriginals) {
    testenv::Sandbox sandbox;
    // The containers are copied into the sandbox, so the decryption that removes them never
    // touches the fixtures.
    const std::string fixtures = testenv::SourceDir() + "/tests/fixtures/containers/";
    const std::string data = sandbox.Path("data/");
    fs::create_directories(data);
    for (const char* container : {"mixed-before_bin.KRVN", "one-byte-before_txt.KRVN"})
        fs::copy_file(fixtures + container, data + container);
    const std::string passwordFile = sandbox.Path("password");
    // The password file is made readable and writable only by its owner.
    testenv::WriteFile(passwordFile, "Old.Format1\n");
    chmod(passwordFile.c_str(), 0600);

    const std::string out = sandbox.Path("job.out");
    Child child = Child::Spawn({JobToolPath(), "run", "--json", "--password-file", passwordFile,
                                "--program", ProgramPath(), "--decrypt", data},
                               out);
    ASSERT_TRUE(child.WaitFor(120s));
    const std::string output = testenv::ReadFile(out);
    EXPECT_EQ(child.ExitCode(), 0) << output;
    // One run over the folder: 19 opens, 16, 25 and 8 repeat once per container, and 11 ends.
    EXPECT_EQ(Codes(ParseJsonStatuses(output)), (std::vector<int>{19, 16, 25, 8, 16, 25, 8, 11}))
        << output;
    // Each decrypted file must match its original byte for byte.
    for (const char* original : {"mixed-before.bin", "one-byte-before.txt"}) {
        SCOPED_TRACE(original);
        EXPECT_EQ(testenv::ReadBytes(data + original), testenv::ReadBytes(fixtures + original));
    }
    // After decryption the containers themselves are gone from the data folder.
    EXPECT_FALSE(testenv::Exists(data + "mixed-before_bin.KRVN"));
    EXPECT_FALSE(testenv::Exists(data + "one-byte-before_txt.KRVN"));
}
