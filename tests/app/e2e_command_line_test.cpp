// The silent command line of the real program: every refusal reports the
// job's end with value 0 and writes its log line; the forms callers rely on
// are accepted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "ProgramRunner.h"
#include "TestEnv.h"
#include "ipc/SecondInstance.h"
#include "platform/InstanceLock.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr char kEncDecMissing[] =
    "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck::ENC-DEC missing";
constexpr char kPassMissing[] =
    "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck:: Pass missing";
constexpr char kActionMissing[] =
    "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck::FileDelete param missing";
constexpr char kPathsMissing[] =
    "### error in CKorvaneCryptDlg::InitInstance::Filepath insufficient";
constexpr char kSecondCopy[] = "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck";

class CommandLineTest : public ::testing::Test {
  protected:
    // Runs the program with these arguments (after its path) against a peer;
    // the statuses it sent.
    std::vector<Status> RunProgram(std::vector<std::string> args) {
        StatusPeer peer;
        EXPECT_TRUE(peer.Start());
        args.insert(args.begin(), ProgramPath());
        Child child = Child::Spawn(args, sandbox_.Path("program.out"));
        EXPECT_TRUE(child.Started());
        EXPECT_TRUE(child.WaitFor(60s));
        EXPECT_EQ(child.ExitCode(), 0);
        // The last record may still be on its way through the server.
        peer.WaitForCode(11, 2s);
        return peer.Statuses();
    }

    testenv::Sandbox sandbox_;
};

}  // namespace

TEST_F(CommandLineTest, EveryRefusalSendsTheEndWithValueZeroAndLogsItsLine) {
    const std::string file = sandbox_.Path("a.txt");
    testenv::WriteFile(file, "hello");
    const struct {
        std::vector<std::string> args;
        const char* logLine;
    } cases[] = {
        {{"-NOGUI", "-XYZ", "-pw", "-KEEPORIGINAL", "-" + file}, kEncDecMissing},
        {{"-NOGUI", "-ENC"}, kPassMissing},
        {{"-NOGUI", "-ENC", "-", "-KEEPORIGINAL", "-" + file}, kPassMissing},
        // A "-" inside the password shifts the tokens.
        {{"-NOGUI", "-ENC", "-pass-word", "-KEEPORIGINAL", "-" + file}, kActionMissing},
        {{"-NOGUI", "-ENC", "-pw", "-SHRED", "-" + file}, kActionMissing},
        {{"-NOGUI", "-ENC", "-pw", "-KEEPORIGINAL"}, kPathsMissing},
        {{"-NOGUI", "-ENC", "-pw", "-KEEPORIGINAL", "-||"}, kPathsMissing},
        {{"-NOGUI", "-ENC", "-pw", "-KEEPORIGINAL", "-" + file + "|/1|/2|/3|/4|/5|/6|/7"},
         "### error in CKorvaneCryptDlg::InitInstance::Filepath more than 7 paths"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLine);
        const std::size_t before = CountOf(LogText(), c.logLine);
        const auto statuses = RunProgram(c.args);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0].code, 11);
        EXPECT_EQ(statuses[0].value, 0);
        EXPECT_EQ(statuses[0].text, "");
        EXPECT_EQ(CountOf(LogText(), c.logLine), before + 1);
    }
    EXPECT_EQ(CountOf(LogText(), kSecondCopy + std::string("\r\n")), 0u);
    EXPECT_TRUE(testenv::Exists(file)) << "no refusal touches the file";
    EXPECT_EQ(testenv::ReadFile(file), "hello");
}

// Keywords in lower case are accepted, and a path holding "-" stays whole.
TEST_F(CommandLineTest, LowerCaseKeywordsAndAPathWithADash) {
    std::filesystem::create_directories(sandbox_.Path("My-Files"));
    const std::string file = sandbox_.Path("My-Files/a-b.txt");
    testenv::WriteFile(file, "dash");
    const auto statuses = RunProgram({"-nogui", "-enc", "-pw", "-keeporiginal", "-" + file});
    EXPECT_EQ(Codes(statuses), (std::vector<int>{19, 16, 7, 23, 24, 11}));
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].text, file);
    EXPECT_EQ(statuses.back().value, 1);
    EXPECT_TRUE(testenv::Exists(sandbox_.Path("My-Files/a-b_txt.KRVN")));
    EXPECT_EQ(testenv::ReadFile(file), "dash");
}

// A relative path is the working folder's file: encrypted like any other,
// never refused as a disk-space problem.
TEST_F(CommandLineTest, RelativePathIsTakenAgainstTheWorkingFolder) {
    const std::string folder = sandbox_.Path("work");
    std::filesystem::create_directories(folder);
    testenv::WriteFile(folder + "/rel.txt", "relative");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const auto statuses = RunProgram({"-NOGUI", "-ENC", "-pw", "-KEEPORIGINAL", "-rel.txt"});
    std::filesystem::current_path(before);
    EXPECT_EQ(Codes(statuses), (std::vector<int>{19, 16, 7, 23, 24, 11}));
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].text, folder + "/rel.txt");
    EXPECT_TRUE(testenv::Exists(folder + "/rel_txt.KRVN"));
}

// A second silent copy, while another copy holds the instance lock, is
// refused the same way.
TEST_F(CommandLineTest, SecondSilentCopyIsRefused) {
    platform::InstanceLock running;
    ASSERT_EQ(running.Acquire("{13520CD5-0250-4778-9E66-7518AF054650}"),
              platform::InstanceLock::Result::Acquired);
    const std::string file = sandbox_.Path("a.txt");
    testenv::WriteFile(file, "hello");
    const auto statuses = RunProgram({"-NOGUI", "-ENC", "-pw", "-KEEPORIGINAL", "-" + file});
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].code, 11);
    EXPECT_EQ(statuses[0].value, 0);
    const std::string log = LogText();
    EXPECT_NE(log.find(std::string(kSecondCopy) + "\r\n"), std::string::npos) << log;
    EXPECT_FALSE(testenv::Exists(file + ".KRVN"));
}

// An interactive start of a build without windows says so and ends with 0;
// so does "Invalid parameters". (With windows these starts open them.)
TEST_F(CommandLineTest, InteractiveStartsWithoutWindowsEndWithZero) {
#if KORVANE_PROGRAM_HAS_WINDOWS
    GTEST_SKIP() << "this KorvaneCrypt has windows";
#endif
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"-ENC", sandbox_.Path("a.txt")}, {"-dec", "/x"}}) {
        args.insert(args.begin(), ProgramPath());
        const std::string out = sandbox_.Path("interactive.out");
        std::filesystem::remove(out);
        Child child = Child::Spawn(args, out, {"DISPLAY=", "WAYLAND_DISPLAY="});
        ASSERT_TRUE(child.WaitFor(20s));
        EXPECT_EQ(child.ExitCode(), 0);
        const std::string said = testenv::ReadFile(out);
        if (args.size() == 3 && args[1] == "-dec") {
            EXPECT_NE(said.find("Invalid parameters"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find("no windows"), std::string::npos) << said;
        }
    }
}

// DISPLAY names an X server that is not there: every interactive start says
// so and ends with 0 instead of letting the toolkit abort the process.
TEST_F(CommandLineTest, BrokenDisplayEndsWithZeroOnEveryPath) {
#if !KORVANE_PROGRAM_HAS_WINDOWS
    GTEST_SKIP() << "this KorvaneCrypt has no windows";
#endif
    int number = 99;
    while (testenv::Exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           testenv::Exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    const std::string display = ":" + std::to_string(number);
    // The child inherits this environment: no platform may be chosen for it
    // (the test command sets offscreen for the window tests).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string savedPlatform = platform ? platform : "";
    unsetenv("QT_QPA_PLATFORM");
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"-ENC", sandbox_.Path("a.txt")}, {"-dec", "/x"}}) {
        SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
        args.insert(args.begin(), ProgramPath());
        const std::string out = sandbox_.Path("broken.out");
        std::filesystem::remove(out);
        Child child = Child::Spawn(args, out, {"DISPLAY=" + display, "WAYLAND_DISPLAY="});
        EXPECT_TRUE(child.WaitFor(20s));
        EXPECT_EQ(child.ExitCode(), 0);
        const std::string said = testenv::ReadFile(out);
        EXPECT_NE(said.find("the display \"" + display + "\" cannot be opened"), std::string::npos)
            << said;
        if (args.size() == 3 && args[1] == "-dec") {
            EXPECT_NE(said.find("Invalid parameters"), std::string::npos) << said;
        }
    }
    if (!savedPlatform.empty())
        setenv("QT_QPA_PLATFORM", savedPlatform.c_str(), 1);
}

// A second interactive copy hands its preset path to the running instance
// (1052 on the request pipe) and nothing else: a bring-to-front would lift the
// running main window over the password window the request opens. Without a
// preset it only asks for the front (1001 on the home page's socket). It never
// opens windows of its own.
TEST_F(CommandLineTest, SecondInteractiveCopyHandsOverToTheRunningOne) {
    platform::InstanceLock running;
    ASSERT_EQ(running.Acquire("{13520CD5-0250-4778-9E66-7518AF054650}"),
              platform::InstanceLock::Result::Acquired);
    std::mutex mutex;
    std::vector<ipc::PipeMessage> requests;
    ipc::CVexaCommunicatorServer requestPipe(ipc::kRequestPipeName, [&](const ipc::PipeMessage* r) {
        if (r) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(*r);
        }
    });
    ASSERT_TRUE(requestPipe.StartServer());
    std::atomic<int> fronts{0};
    auto homePage = std::make_unique<ipc::CBringToFrontServer>([&] { ++fronts; });
    ASSERT_TRUE(homePage->Start());

    auto runCopy = [&](std::vector<std::string> args) {
        args.insert(args.begin(), ProgramPath());
        Child child =
            Child::Spawn(args, sandbox_.Path("copy.out"), {"DISPLAY=", "WAYLAND_DISPLAY="});
        ASSERT_TRUE(child.WaitFor(20s));
        EXPECT_EQ(child.ExitCode(), 0);
    };
    const std::string path = sandbox_.Path("My-Files/a b.KRVN");
    runCopy({"-DEC", path});
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size() == 1;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Type(), ipc::kMessageOpenPath);
        EXPECT_EQ(requests[0].FirstNumber(), 2);
        EXPECT_EQ(requests[0].Text(), path);
    }
    EXPECT_EQ(fronts.load(), 0) << "a preset copy sends no bring-to-front";

    // A relative path (as typed in a terminal, or as xdg-open passes it) is
    // made absolute against the folder of the copy it was given to.
    const std::string folder = sandbox_.Path("terminal");
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    runCopy({"-ENC", "docs/x"});
    std::filesystem::current_path(before);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(requests[1].FirstNumber(), 1);
        EXPECT_EQ(requests[1].Text(), folder + "/docs/x");
    }
    runCopy({});
    ASSERT_TRUE(Eventually([&] { return fronts.load() == 1; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(requests.size(), 2u) << "no preset, no open-path request";
    }

    // No home page: logged, and still exit code 0.
    homePage.reset();
    runCopy({});
    EXPECT_NE(LogText().find("KorvaneCrypt handle is not available"), std::string::npos);
}
