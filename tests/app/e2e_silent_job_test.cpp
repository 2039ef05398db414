// Silent jobs of the real program, owned by the real korvane-job: the full
// run of statuses of encryption and decryption, of a file and of a folder,
// keeping and deleting the original, and save-as requests answered and
// declined.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "ProgramRunner.h"
#include "TestEnv.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The result of one job run. exitCode stays -1 unless the run sets it, and output is kept whole so
// that each failing expectation can print it.
struct JobRun {
    int exitCode = -1;
    std::vector<Status> statuses;
    std::string output;
};

class SilentJobTest : public ::testing::Test {
  protected:
    // Each test starts with a password file holding one line, readable and writable only by its
    // owner, and an empty data folder. Data("") names that folder, and the folder tests pass it to
    // the job.
    SilentJobTest() {
        passwordFile_ = sandbox_.Path("password");
        testenv::WriteFile(passwordFile_, "Demo.Pass123\n");
        chmod(passwordFile_.c_str(), 0600);
        fs::create_directories(Data(""));
    }

    // Data("") yields the data folder with a trailing slash; any other name is a path directly
    // inside it.
    std::string Data(const std::string& name) { return sandbox_.Path("data/" + name); }

    // korvane-job run --json with the options and paths given.
    JobRun Run(std::vector<std::string> options, const std::vector<std::string>& paths) {
        // The argument order is the tool, then run --json with the password file and the program,
        // then the caller's options, then the paths, so the paths always come last.
        std::vector<std::string> argv = {JobToolPath(),     "run",         "--json",
                                         "--password-file", passwordFile_, "--program",
                                         ProgramPath()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), paths.begin(), paths.end());
        // The output file is removed first so that a second run in the same test can never read
        // back what an earlier run wrote.
        const std::string out = sandbox_.Path("job.out");
        fs::remove(out);
        Child child = Child::Spawn(argv, out);
        JobRun run;
        // EXPECT rather than ASSERT: after a timeout of 120 seconds the failure is recorded, but
        // the exit code and output are still collected and returned.
        EXPECT_TRUE(child.WaitFor(120s));
        run.exitCode = child.ExitCode();
        run.output = testenv::ReadFile(out);
        run.statuses = ParseJsonStatuses(run.output);
        return run;
    }

    testenv::Sandbox sandbox_;
    std::string passwordFile_;
};

// Appends `item` to `head` `times` times, then `tail`. For example, Repeat({19}, {16, 25, 8}, 2,
// {11}) gives {19, 16, 25, 8, 16, 25, 8, 11}; when times is zero or less, only head and tail
// remain.
std::vector<int> Repeat(std::vector<int> head, const std::vector<int>& item, int times,
                        const std::vector<int>& tail) {
    for (int i = 0; i < times; ++i)
        head.insert(head.end(), item.begin(), item.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The codes each encrypted file adds to a job's status list; kDecryptItem is the same for each
// restored file.
const std::vector<int> kEncryptItem = {16, 7, 23, 24};
const std::vector<int> kDecryptItem = {16, 25, 8};

}  // namespace

// With the original kept, decryption finds the restored name taken. A save-as answer naming
// another folder puts the restored file there, and the container is still removed.
TEST_F(SilentJobTest, FileEncryptedKeepingTheOriginalThenDecryptedBesideIt) {
    const auto content = testenv::RandomBytes(300000, 7);
    testenv::WriteBytes(Data("a.txt"), content);

    JobRun enc = Run({"--encrypt", "--keep-original"}, {Data("a.txt")});
    EXPECT_EQ(enc.exitCode, 0) << enc.output;
    // For one file this is {19, 16, 7, 23, 24, 11}.
    EXPECT_EQ(Codes(enc.statuses), Repeat({19}, kEncryptItem, 1, {11})) << enc.output;
    ASSERT_GE(enc.statuses.size(), 2u);
    // statuses[1] is the item's first status and carries the file's path; the last status is
    // expected to carry the value 1 for the single file.
    EXPECT_EQ(enc.statuses[1].text, Data("a.txt"));
    EXPECT_EQ(enc.statuses.back().value, 1);
    EXPECT_EQ(Codes(enc.statuses, true)[2], 14) << "progress follows the item";
    EXPECT_TRUE(testenv::Exists(Data("a.txt")));
    ASSERT_TRUE(testenv::Exists(Data("a_txt.KRVN")));
    // The container must differ from the plain content, so it is not a copy of the original.
    EXPECT_NE(testenv::ReadBytes(Data("a_txt.KRVN")), content);

    // The original is still there: the restored name is taken and the owner
    // is asked; another folder is given.
    fs::create_directories(sandbox_.Path("other"));
    JobRun dec = Run({"--decrypt", "--save-as", sandbox_.Path("other")}, {Data("a_txt.KRVN")});
    EXPECT_EQ(dec.exitCode, 0) << dec.output;
    // This is kDecryptItem with the save-as request (18) inserted before its last code, answered
    // by the --save-as folder.
    EXPECT_EQ(Codes(dec.statuses), (std::vector<int>{19, 16, 25, 18, 8, 11})) << dec.output;
    EXPECT_EQ(testenv::ReadBytes(sandbox_.Path("other/a.txt")), content);
    EXPECT_EQ(testenv::ReadBytes(Data("a.txt")), content);
    EXPECT_FALSE(testenv::Exists(Data("a_txt.KRVN"))) << "the container goes once restored";
}

TEST_F(SilentJobTest, FileEncryptedDeletingTheOriginalThenRestored) {
    const auto content = testenv::RandomBytes(100000, 8);
    testenv::WriteBytes(Data("b.bin"), content);
    JobRun enc = Run({"--encrypt", "--delete-original"}, {Data("b.bin")});
    EXPECT_EQ(enc.exitCode, 0) << enc.output;
    // Deleting the original gives the same codes as keeping it; only the files left behind differ.
    EXPECT_EQ(Codes(enc.statuses), Repeat({19}, kEncryptItem, 1, {11}));
    EXPECT_FALSE(testenv::Exists(Data("b.bin")));
    ASSERT_TRUE(testenv::Exists(Data("b_bin.KRVN")));

    JobRun dec = Run({"--decrypt"}, {Data("b_bin.KRVN")});
    EXPECT_EQ(dec.exitCode, 0) << dec.output;
    // With b.bin gone, the restored name is free, so there is no save-as request and the plain
    // decryption item follows.
    EXPECT_EQ(Codes(dec.statuses), Repeat({19}, kDecryptItem, 1, {11})) << dec.output;
    EXPECT_EQ(testenv::ReadBytes(Data("b.bin")), content);
    EXPECT_FALSE(testenv::Exists(Data("b_bin.KRVN")));
}

// A folder stands for the files directly inside it; its sub-folder is left
// alone. Kept originals stay, deleted ones come back from the containers.
TEST_F(SilentJobTest, FolderEncryptedAndDecryptedKeepingAndDeleting) {
    const std::vector<std::string> names = {"one.txt", "two.doc", "three"};
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::size_t i = 0; i < names.size(); ++i) {
        contents.push_back(testenv::RandomBytes(20000 + 5000 * i, 20 + i));
        testenv::WriteBytes(Data(names[i]), contents.back());
    }
    fs::create_directories(Data("sub"));
    testenv::WriteFile(Data("sub/inner.txt"), "inner");

    JobRun keep = Run({"--encrypt", "--keep-original"}, {Data("")});
    EXPECT_EQ(keep.exitCode, 0) << keep.output;
    // Three files give {19}, three copies of kEncryptItem (12 codes), then {11}: 14 codes in all,
    // with nothing for sub/inner.txt.
    EXPECT_EQ(Codes(keep.statuses), Repeat({19}, kEncryptItem, 3, {11})) << keep.output;
    for (const auto& name : names)
        EXPECT_TRUE(testenv::Exists(Data(name))) << name;
    for (const auto& container : {"one_txt.KRVN", "two_doc.KRVN", "three.KRVN"})
        EXPECT_TRUE(testenv::Exists(Data(container))) << container;
    EXPECT_FALSE(testenv::Exists(Data("sub/inner_txt.KRVN")));
    // The containers are removed so that the second encryption finds no taken names, which would
    // bring save-as requests (18) into the expected list.
    for (const auto& container : {"one_txt.KRVN", "two_doc.KRVN", "three.KRVN"})
        fs::remove(Data(container));

    JobRun del = Run({"--encrypt", "--delete-original"}, {Data("")});
    EXPECT_EQ(del.exitCode, 0) << del.output;
    EXPECT_EQ(Codes(del.statuses), Repeat({19}, kEncryptItem, 3, {11}));
    for (const auto& name : names)
        EXPECT_FALSE(testenv::Exists(Data(name))) << name;

    JobRun dec = Run({"--decrypt"}, {Data("")});
    EXPECT_EQ(dec.exitCode, 0) << dec.output;
    EXPECT_EQ(Codes(dec.statuses), Repeat({19}, kDecryptItem, 3, {11})) << dec.output;
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(testenv::ReadBytes(Data(names[i])), contents[i]) << names[i];
    EXPECT_EQ(testenv::ReadFile(Data("sub/inner.txt")), "inner");
    // The four entries are one.txt, two.doc, three and the sub folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Data("")), fs::directory_iterator()), 4)
        << "no container or temporary file is left";
}

// Encrypting again while the container exists asks the owner: an answer with
// another folder places the container there; an empty answer cancels (17).
TEST_F(SilentJobTest, SaveAsRequestAnsweredWithAnotherFolderAndDeclined) {
    testenv::WriteFile(Data("c.txt"), "the original");
    ASSERT_EQ(Run({"--encrypt", "--keep-original"}, {Data("c.txt")}).exitCode, 0);
    const auto first = testenv::ReadBytes(Data("c_txt.KRVN"));

    fs::create_directories(sandbox_.Path("elsewhere"));
    JobRun answered = Run({"--encrypt", "--keep-original", "--save-as", sandbox_.Path("elsewhere")},
                          {Data("c.txt")});
    EXPECT_EQ(answered.exitCode, 0) << answered.output;
    // The request (18) comes right after the item's first code (16), and the remaining encryption
    // codes follow once it is answered.
    EXPECT_EQ(Codes(answered.statuses), (std::vector<int>{19, 16, 18, 7, 23, 24, 11}));
    // The JSON output must carry the answer as the full container path inside the folder given
    // with --save-as.
    EXPECT_NE(answered.output.find("\"answer\":\"" + sandbox_.Path("elsewhere/c_txt.KRVN")),
              std::string::npos)
        << answered.output;
    EXPECT_TRUE(testenv::Exists(sandbox_.Path("elsewhere/c_txt.KRVN")));

    JobRun declined = Run({"--encrypt", "--keep-original", "--decline"}, {Data("c.txt")});
    // Declining cancels the item (17) in place of its encryption codes, and the job then exits
    // with 1.
    EXPECT_EQ(declined.exitCode, 1) << "a cancelled item is not a success";
    EXPECT_EQ(Codes(declined.statuses), (std::vector<int>{19, 16, 18, 17, 11}));
    // Declining leaves the container from the first run byte for byte.
    EXPECT_EQ(testenv::ReadBytes(Data("c_txt.KRVN")), first) << "the taken container is untouched";
    EXPECT_EQ(testenv::ReadFile(Data("c.txt")), "the original");
}

// Several paths in one job: every item of every path is processed, and a path
// that does not exist is reported before the first one that does.
TEST_F(SilentJobTest, EveryItemOfEveryPathIsProcessed) {
    testenv::WriteFile(Data("x.txt"), "x");
    fs::create_directories(sandbox_.Path("folder"));
    testenv::WriteFile(sandbox_.Path("folder/y.txt"), "y");
    testenv::WriteFile(sandbox_.Path("folder/z.txt"), "z");
    const std::string missing = Data("missing.txt");

    JobRun run =
        Run({"--encrypt", "--delete-original"}, {missing, Data("x.txt"), sandbox_.Path("folder")});
    // The missing path yields 16 followed by 21 before any item; x.txt and the two files in the
    // folder then give three encryption items.
    EXPECT_EQ(Codes(run.statuses), Repeat({19, 16, 21}, kEncryptItem, 3, {11})) << run.output;
    // statuses[2] is the 21 status, and its text is the path that does not exist.
    EXPECT_EQ(run.statuses[2].text, missing);
    EXPECT_TRUE(testenv::Exists(Data("x_txt.KRVN")));
    EXPECT_TRUE(testenv::Exists(sandbox_.Path("folder/y_txt.KRVN")));
    EXPECT_TRUE(testenv::Exists(sandbox_.Path("folder/z_txt.KRVN")));
}
