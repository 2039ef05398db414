// Faults injected into the file layer's steps: each kind of step, by name,
// after so many steps, in the system's words; and the record of the steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "TestEnv.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace {

namespace fs = std::filesystem;
using platform::FileError;
using platform::FileStep;

// Faults and the step record are process-wide, so the destructor clears both; otherwise a test
// that stops early would carry them into later tests.
class FileFaultsTest : public ::testing::Test {
  protected:
    FileFaultsTest() {
        fs::create_directories(dir);
        testenv::WriteFile(dir + "/a", "aaaa");
        testenv::WriteFile(dir + "/b", "bbbb");
    }
    ~FileFaultsTest() override {
        platform::ClearFileFaults();
        platform::RecordFileSteps(false);
    }

    // Declared before dir, so the sandbox exists when dir is initialised, and both exist before
    // the constructor body fills the folder.
    testenv::Sandbox sandbox{false};
    std::string dir = sandbox.Path("d");
};

// Every kind of step, through each call that makes it: the step on "a"
// fails with the injected error in the system's words, the same step on "b"
// does not.
TEST_F(FileFaultsTest, EachKindOfStepFailsOnTheNamedFileOnly) {
    // Held open for the relative calls below; the cases that name "a.d" use their own paths
    // instead.
    const platform::Folder folder = platform::Folder::OpenNoFollow(dir);
    ASSERT_TRUE(folder.IsOpen());
    // Each call makes its step on `name` ("a" or "b"): its Failure when it
    // failed, nullopt when it succeeded.
    using Call = std::function<std::optional<platform::Failure>(const std::string& name)>;
    const auto failure = [](bool ok, const platform::Failure& why) {
        return ok ? std::nullopt : std::optional<platform::Failure>(why);
    };
    // Builds the Failure from the file's last error, since File's Read, WriteAll and Sync give
    // only a bool.
    const auto fileFailure = [](bool ok, const char* operation, const platform::File& file) {
        return ok ? std::nullopt
                  : std::optional<platform::Failure>(
                        platform::SystemFailure(operation, "", file.LastError()));
    };
    struct Case {
        FileStep step;
        const char* call;
        const char* faultName;  // the name the "a" call's step concerns
        // Each call sets up what its step needs, such as a folder or a source file, before the
        // step that the fault may hit.
        Call make;
    };
    const std::vector<Case> cases = {
        {FileStep::OpenFolder, "Folder::OpenNoFollow", "a.d",
         [&](const std::string& name) {
             // Made through std::filesystem so the folder exists before OpenNoFollow opens it.
             fs::create_directories(dir + "/" + name + ".d");
             platform::Failure why;
             return failure(platform::Folder::OpenNoFollow(dir + "/" + name + ".d", &why).IsOpen(),
                            why);
         }},
        {FileStep::Create, "Folder::Create", "a.new",
         [&](const std::string& name) {
             platform::Failure why;
             return failure(folder.Create(name + ".new", &why).IsOpen(), why);
         }},
        {FileStep::Create, "File::Open", "a.made",
         [&](const std::string& name) {
             platform::SystemError error;
             const bool ok = platform::File::Open(dir + "/" + name + ".made",
                                                  platform::OpenMode::CreateNew, &error)
                                 .IsOpen();
             return failure(ok, platform::SystemFailure("creating", "", error));
         }},
        {FileStep::Open, "Folder::Open", "a",
         [&](const std::string& name) {
             platform::Failure why;
             return failure(folder.Open(name, platform::OpenMode::ReadNoFollow, &why).IsOpen(),
                            why);
         }},
        {FileStep::Open, "File::Open", "a",
         [&](const std::string& name) {
             platform::SystemError error;
             const bool ok =
                 platform::File::Open(dir + "/" + name, platform::OpenMode::Read, &error).IsOpen();
             return failure(ok, platform::SystemFailure("opening", "", error));
         }},
        {FileStep::Read, "File::Read", "a",
         [&](const std::string& name) {
             // A read counts as successful only when all four bytes come back.
             platform::File file = folder.Open(name, platform::OpenMode::ReadNoFollow);
             char buffer[4];
             return fileFailure(file.Read(buffer, sizeof buffer) == 4, "reading", file);
         }},
        {FileStep::Write, "File::Write", "a",
         [&](const std::string& name) {
             platform::File file = folder.Open(name, platform::OpenMode::ReadWriteNoFollow);
             return fileFailure(file.WriteAll("xx", 2), "writing", file);
         }},
        {FileStep::Flush, "File::Sync", "a",
         [&](const std::string& name) {
             platform::File file = folder.Open(name, platform::OpenMode::ReadWriteNoFollow);
             return fileFailure(file.Sync(), "flushing", file);
         }},
        {FileStep::FlushFolder, "Folder::Sync", "a.d",
         [&](const std::string& name) {
             fs::create_directories(dir + "/" + name + ".d");
             const platform::Folder held = platform::Folder::OpenNoFollow(dir + "/" + name + ".d");
             platform::Failure why;
             return failure(held.Sync(&why), why);
         }},
        {FileStep::FlushFolder, "SyncParentFolder", "a.d",
         [&](const std::string& name) {
             fs::create_directories(dir + "/" + name + ".d");
             platform::Failure why;
             // The fault names "a.d" because flushing the parent of "a.d/x" flushes "a.d"; x
             // itself is never made.
             return failure(platform::SyncParentFolder(dir + "/" + name + ".d/x", &why), why);
         }},
        {FileStep::Rename, "Folder::RenameNoReplace", "a.from",
         [&](const std::string& name) {
             testenv::WriteFile(dir + "/" + name + ".from", "");
             platform::Failure why;
             // The two rename cases use different targets, ".to1" and ".to2". The second case
             // writes ".from" again after the first has moved it away.
             return failure(folder.RenameNoReplace(name + ".from", folder, name + ".to1", &why),
                            why);
         }},
        {FileStep::Rename, "RenameReplace", "a.from",
         [&](const std::string& name) {
             testenv::WriteFile(dir + "/" + name + ".from", "");
             platform::Failure why;
             return failure(platform::RenameReplace(dir + "/" + name + ".from",
                                                    dir + "/" + name + ".to2", &why),
                            why);
         }},
        {FileStep::Remove, "Folder::RemoveIfSame", "a.gone",
         [&](const std::string& name) {
             testenv::WriteFile(dir + "/" + name + ".gone", "");
             platform::Failure why;
             const platform::FileId id = folder.InfoOf(name + ".gone")->identity;
             return failure(folder.RemoveIfSame(name + ".gone", id, &why), why);
         }},
    };
    // The fault is set once per case, and "b" runs first: a fault that fired on the wrong name
    // would show in b before a ever ran.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // By the last part of the name: the "a" file's or folder's step
        // fails, the "b" one's does not.
        platform::InjectFileFault({c.step, FileError::ReadOnlyVolume, c.faultName});
        const std::optional<platform::Failure> b = c.make("b");
        const std::optional<platform::Failure> a = c.make("a");
        // Cleared before the checks so that one case's fault never reaches the next case.
        platform::ClearFileFaults();
        // The streamed message is evaluated only when the check fails, that is when b has a value.
        EXPECT_FALSE(b.has_value()) << b->Sentence();
        ASSERT_TRUE(a.has_value());
        // The reason is the error's own text, worded as the system words it.
        EXPECT_EQ(a->Reason(), platform::FileErrorText(FileError::ReadOnlyVolume));
        EXPECT_TRUE(filetest::SystemsOwnWords(a->Reason(), FileError::ReadOnlyVolume))
            << a->Reason();
    }
}

TEST_F(FileFaultsTest, AFaultHoldsAfterTheStepsItLetsPassUntilCleared) {
    // The fault is named by full path here, and the last number lets two opens pass first.
    platform::InjectFileFault({FileStep::Open, FileError::AccessDenied, dir + "/a", 2});
    const auto opens = [&] {
        platform::SystemError error;
        return platform::File::Open(dir + "/a", platform::OpenMode::Read, &error).IsOpen()
                   ? std::string("ok")
                   : platform::SystemFailure("", "", error).Reason();
    };
    const std::string denied = platform::FileErrorText(FileError::AccessDenied);
    EXPECT_TRUE(filetest::SystemsOwnWords(denied, FileError::AccessDenied)) << denied;
    EXPECT_EQ(opens(), "ok");
    EXPECT_EQ(opens(), "ok");
    // Once it fires the fault keeps firing on each later open; it is not a one-shot.
    EXPECT_EQ(opens(), denied);
    EXPECT_EQ(opens(), denied);
    platform::ClearFileFaults();
    EXPECT_EQ(opens(), "ok");
}

TEST_F(FileFaultsTest, TheRecordNamesEachStepsFileWhereItIsThen) {
    const platform::Folder folder = platform::Folder::OpenNoFollow(dir);
    platform::RecordFileSteps(true);
    // Only the Sync of "c" fails; the steps after it still run and are recorded.
    platform::InjectFileFault({FileStep::Flush, FileError::DeviceError, "c"});
    {
        platform::File made = folder.Create("c");
        made.WriteAll("cc", 2);
        made.Sync();
    }
    folder.RenameNoReplace("c", folder, "c2");
    platform::File c2 = folder.Open("c2", platform::OpenMode::ReadNoFollow);
    char buffer[2];
    c2.Read(buffer, sizeof buffer);
    platform::RecordFileSteps(false);
    platform::ClearFileFaults();

    std::vector<std::string> record;
    // Only steps in the folder "d" are kept, compared by folder name alone, so other files' steps
    // and the system's spelling of the path are left out.
    for (const platform::FileStepCall& call : platform::RecordedFileSteps()) {
        // Only this test's own files ("c", "c2" in the folder "d"), however
        // the system spells the folder's path.
        if (fs::path(call.path).parent_path().filename() != "d")
            continue;
        // Each line is the step's number and file name, then the rename target if any, then
        // "failed" when the step failed.
        std::string line = std::to_string(static_cast<int>(call.step)) + " " +
                           fs::path(call.path).filename().string();
        if (!call.target.empty())
            line += " " + fs::path(call.target).filename().string();
        if (call.failed)
            line += " failed";
        record.push_back(line);
    }
    const auto step = [](FileStep s) { return std::to_string(static_cast<int>(s)); };
    // The expected record covers the whole sequence, in order: the failed flush is marked, the
    // rename names both files, and the open and read follow on the new name.
    EXPECT_EQ(record, (std::vector<std::string>{
                          step(FileStep::Create) + " c",
                          step(FileStep::Write) + " c",
                          step(FileStep::Flush) + " c failed",
                          step(FileStep::Rename) + " c c2",
                          step(FileStep::Open) + " c2",
                          step(FileStep::Read) + " c2",
                      }));
}

}  // namespace
