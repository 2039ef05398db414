// Requests to the real program while its silent job runs (stop, pause,
// resume, an unknown type), the status pipe appearing late or not at all, and
// the instance lock of a program that dies. The test plays the job owner.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "ProgramRunner.h"
#include "TestEnv.h"
#include "platform/InstanceLock.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr char kDefaultCase[] =
    "### Exception in CKorvaneCryptDlg::OnDataReceiveCallBack:: No parameters passed default case "
    "got called";

class RequestsTest : public ::testing::Test {
  protected:
    RequestsTest() { fs::create_directories(Data("")); }

    std::string Data(const std::string& name) { return sandbox_.Path("data/" + name); }

    // A file large enough that its job runs for a few seconds.
    std::string BigFile() {
        const std::string path = Data("big.bin");
        testenv::WriteBytes(path, testenv::RandomBytes(64 * 1000 * 1000, 3));
        return path;
    }

    Child StartJob(const std::string& paths, const std::vector<std::string>& env = {}) {
        return Child::Spawn(SilentArgs("ENC", "Demo.Pass123", "KEEPORIGINAL", paths),
                            sandbox_.Path("program.out"), env);
    }

    // Files in the data folder other than `keep`.
    std::vector<std::string> Leftovers(const std::string& keep) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Data(""))) {
            if (e.path().filename() != keep)
                names.push_back(e.path().filename().string());
        }
        return names;
    }

    // A request on a fresh connection, its answer awaited.
    static std::optional<ipc::PipeMessage> Ask(std::uint32_t type) {
        RequestConnection connection;
        if (!connection.Send(type, 7))
            return std::nullopt;
        return connection.Answer(10s);
    }

    testenv::Sandbox sandbox_;
};

bool IsProgress(const Status& s) {
    return s.code == 14 || s.code == 15;
}

}  // namespace

// A stop request's value tells whether the statuses go on to the job's end.
TEST_F(RequestsTest, StopEndsTheJobWithOrWithoutItsStatuses) {
    struct Case {
        int value;
        bool statusesGoOn;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.value);
        const std::string big = BigFile();
        const auto original = testenv::ReadBytes(big);
        StatusPeer peer;
        ASSERT_TRUE(peer.Start());
        Child program = StartJob(big);
        ASSERT_TRUE(peer.WaitForCode(16));
        RequestConnection stop;
        ASSERT_TRUE(stop.Send(ipc::kMessageStop, c.value));
        ASSERT_TRUE(program.WaitFor(60s));
        EXPECT_EQ(program.ExitCode(), 0);
        if (c.statusesGoOn) {
            EXPECT_TRUE(peer.WaitForCode(11, 2s)) << "the job's end is still reported";
            EXPECT_FALSE(stop.Answer(200ms)) << "a stop request is not answered";
            EXPECT_EQ(testenv::ReadBytes(big), original);
        } else {
            std::this_thread::sleep_for(300ms);
            for (const auto& s : peer.Statuses())
                EXPECT_NE(s.code, 11) << "no status after a stop without statuses";
        }
        EXPECT_EQ(Leftovers("big.bin"), std::vector<std::string>{})
            << "half-made files are removed";
    }
}

// While paused nothing moves: no progress, no growing file. An unknown record
// type is logged and not answered. After Resume the job runs to its end.
TEST_F(RequestsTest, PauseHoldsTheJobAndResumeLetsItFinish) {
    const std::string big = BigFile();
    StatusPeer peer;
    ASSERT_TRUE(peer.Start());
    Child program = StartJob(big);
    ASSERT_TRUE(peer.WaitFor([](const Status& s) { return IsProgress(s); }));

    auto paused = Ask(ipc::kMessagePause);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->Type(), ipc::kMessagePause);
    EXPECT_EQ(paused->FirstNumber(), 0);

    auto snapshot = [&] {
        std::vector<std::pair<std::string, std::uintmax_t>> files;
        for (const auto& e : fs::directory_iterator(Data("")))
            files.emplace_back(e.path().filename().string(), e.file_size());
        std::sort(files.begin(), files.end());
        return files;
    };
    // A step under way when the pause came ends, and its statuses arrive: on a
    // loaded machine that takes longer than any fixed wait, so wait for quiet.
    auto before = snapshot();
    auto statusesBefore = peer.Statuses();
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(400ms);
        auto files = snapshot();
        auto statuses = peer.Statuses();
        const bool quiet = files == before && statuses.size() == statusesBefore.size();
        before = std::move(files);
        statusesBefore = std::move(statuses);
        if (quiet)
            break;
    }
    {
        RequestConnection unknown;
        ASSERT_TRUE(unknown.Send(ipc::kMessageStatus, 1));
        EXPECT_FALSE(unknown.Answer(500ms)) << "a 1053 on the request pipe is not answered";
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(snapshot(), before) << "files changed while paused";
    int lastBefore = -1;
    for (const auto& s : statusesBefore) {
        if (IsProgress(s))
            lastBefore = s.value;
    }
    for (const auto& s : peer.Statuses()) {
        if (IsProgress(s) && s.at > statusesBefore.back().at) {
            EXPECT_LE(s.value, lastBefore) << "progress moved while paused";
        }
    }
    EXPECT_FALSE(program.WaitFor(0ms));
    EXPECT_EQ(CountOf(LogText(), kDefaultCase), 1u);

    auto resumed = Ask(ipc::kMessageResume);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->FirstNumber(), 0);
    ASSERT_TRUE(program.WaitFor(60s));
    ASSERT_TRUE(peer.WaitForCode(11, 2s));
    EXPECT_EQ(peer.Statuses().back().value, 1);
    EXPECT_TRUE(testenv::Exists(Data("big_bin.KRVN")));
}

// 2,000 clients connect at once and stay silent while the job is paused: the
// program's threads stay bounded, the idle clients make room, and the resume
// and the stop that follow still work.
TEST_F(RequestsTest, TwoThousandIdleClientsLeaveAPausedJobResumableAndStoppable) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max < 2200)
        GTEST_SKIP() << "cannot hold 2,000 connections open here";
    const rlim_t oldSoft = files.rlim_cur;
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 2200);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);

    const std::string big = BigFile();
    const auto original = testenv::ReadBytes(big);
    StatusPeer peer;
    ASSERT_TRUE(peer.Start());
    Child program = StartJob(big);
    ASSERT_TRUE(peer.WaitForCode(16));
    auto paused = Ask(ipc::kMessagePause);
    ASSERT_TRUE(paused);

    auto threads = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e :
             fs::directory_iterator("/proc/" + std::to_string(program.Pid()) + "/task"))
            ++n;
        return n;
    };
    {
        std::vector<std::unique_ptr<RequestConnection>> idle;
        for (int i = 0; i < 2000; ++i) {
            idle.push_back(std::make_unique<RequestConnection>());
            ASSERT_GE(idle.back()->fd, 0) << i;
        }
        // Main, worker, ticker and the bounded connection threads.
        EXPECT_LE(threads(), ipc::CVexaCommunicatorServer::kDefaultConnectionLimit + 8);

        RequestConnection resume;
        ASSERT_TRUE(resume.Send(ipc::kMessageResume, 0));
        auto resumed = resume.Answer(120s);
        ASSERT_TRUE(resumed) << "resume not served";
        EXPECT_EQ(resumed->FirstNumber(), 0);
        EXPECT_LE(threads(), ipc::CVexaCommunicatorServer::kDefaultConnectionLimit + 8);

        RequestConnection stop;
        ASSERT_TRUE(stop.Send(ipc::kMessageStop, 1));
        ASSERT_TRUE(program.WaitFor(120s)) << "stop not served";
    }
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_TRUE(peer.WaitForCode(11, 2s));
    EXPECT_EQ(testenv::ReadBytes(big), original);
    EXPECT_EQ(Leftovers("big.bin"), std::vector<std::string>{});
    EXPECT_NE(LogText().find("connections at once; the longest idle client was closed"),
              std::string::npos);
    files.rlim_cur = oldSoft;
    setrlimit(RLIMIT_NOFILE, &files);
}

// 63 clients send their records a byte every few seconds while the job is
// paused: they hold nothing, so the resume is answered and the stop that
// follows still works.
TEST_F(RequestsTest, SlowClientsLeaveAPausedJobResumableAndStoppable) {
    const std::string big = BigFile();
    const auto original = testenv::ReadBytes(big);
    StatusPeer peer;
    ASSERT_TRUE(peer.Start());
    Child program = StartJob(big);
    ASSERT_TRUE(peer.WaitForCode(16));
    ASSERT_TRUE(Ask(ipc::kMessagePause));

    std::vector<std::unique_ptr<RequestConnection>> slow;
    for (int i = 0; i < 63; ++i) {
        slow.push_back(std::make_unique<RequestConnection>());
        ASSERT_GE(slow.back()->fd, 0) << i;
    }
    const ipc::PipeMessage record(ipc::kMessageResume, 0, 0);
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread dripping([&] {
        for (std::size_t offset = 0;; ++offset) {
            for (const auto& c : slow)
                (void)!send(c->fd, record.Data() + offset, 1, MSG_NOSIGNAL);
            std::unique_lock<std::mutex> lock(mutex);
            if (cv.wait_for(lock, 3s, [&] { return done; }))
                return;
        }
    });
    RequestConnection resume;
    ASSERT_TRUE(resume.Send(ipc::kMessageResume, 0));
    const auto resumed = resume.Answer(30s);
    RequestConnection stop;
    const bool stopSent = stop.Send(ipc::kMessageStop, 1);
    const bool ended = program.WaitFor(120s);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    cv.notify_all();
    dripping.join();
    ASSERT_TRUE(resumed) << "resume not served";
    EXPECT_EQ(resumed->FirstNumber(), 0);
    ASSERT_TRUE(stopSent);
    ASSERT_TRUE(ended) << "stop not served";
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_TRUE(peer.WaitForCode(11, 2s));
    EXPECT_EQ(testenv::ReadBytes(big), original);
    EXPECT_EQ(Leftovers("big.bin"), std::vector<std::string>{});
}

// The output name is taken and the job owner never answers the save-as
// question: a stop ends the wait as a declined answer and the job ends as
// usual. Meanwhile the process list shows no password.
TEST_F(RequestsTest, StopEndsAnUnansweredSaveAsQuestion) {
    const std::string file = Data("a.txt");
    testenv::WriteFile(file, "plain");
    testenv::WriteFile(Data("a_txt.KRVN"), "someone's");
    StatusPeer peer;
    peer.SetAnswerSaveAs(false);
    ASSERT_TRUE(peer.Start());
    Child program = StartJob(file);
    ASSERT_TRUE(peer.WaitForCode(18));

    const std::string cmdline =
        testenv::ReadFile("/proc/" + std::to_string(program.Pid()) + "/cmdline");
    EXPECT_EQ(cmdline.find("Demo.Pass123"), std::string::npos);
    const std::string masked = std::string("-NOGUI") + '\0' + "-ENC" + '\0' + "-" +
                               std::string(12, '*') + '\0' + "-KEEPORIGINAL" + '\0' + "-" + file;
    EXPECT_NE(cmdline.find(masked), std::string::npos);
    EXPECT_FALSE(program.WaitFor(300ms)) << "the question holds the job";

    RequestConnection stop;
    ASSERT_TRUE(stop.Send(ipc::kMessageStop, 1));
    ASSERT_TRUE(program.WaitFor(30s)) << "a stop during the question must end the job";
    EXPECT_EQ(program.ExitCode(), 0);
    ASSERT_TRUE(peer.WaitForCode(11, 2s));
    const auto codes = Codes(peer.Statuses());
    const auto asked = std::find(codes.begin(), codes.end(), 18);
    ASSERT_NE(asked, codes.end());
    EXPECT_EQ(std::vector<int>(asked, codes.end()), (std::vector<int>{18, 17, 11}));
    EXPECT_EQ(testenv::ReadFile(file), "plain");
    EXPECT_EQ(testenv::ReadFile(Data("a_txt.KRVN")), "someone's");
    EXPECT_EQ(Leftovers("a.txt"), std::vector<std::string>{"a_txt.KRVN"});
}

// The job owner may start serving only after the program started: the first
// status waits through the connection attempts and arrives.
TEST_F(RequestsTest, LateStatusPipeStillGetsTheFirstStatus) {
    testenv::WriteFile(Data("a.txt"), "late");
    Child program = StartJob(Data("a.txt"));
    std::this_thread::sleep_for(1500ms);
    StatusPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(program.WaitFor(30s));
    ASSERT_TRUE(peer.WaitForCode(11, 2s));
    const auto codes = Codes(peer.Statuses());
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 19);
    EXPECT_EQ(codes, (std::vector<int>{19, 16, 7, 23, 24, 11}));
}

// Without a job owner the job still runs: the first status costs the
// attempts (shortened here to 2, 3 s apart), every later one a single try.
TEST_F(RequestsTest, AbsentStatusPipeDelaysTheJobOnlyByTheAttempts) {
    testenv::WriteFile(Data("a.txt"), "nobody listens");
    const auto start = std::chrono::steady_clock::now();
    Child program = StartJob(Data("a.txt"), {"KORVANE_STATUS_CONNECT_ATTEMPTS=2"});
    ASSERT_TRUE(program.WaitFor(30s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_TRUE(testenv::Exists(Data("a_txt.KRVN")));
    EXPECT_GE(CountOf(LogText(), "### Failed to send data in CZezoDaderud::SendMessage2UI"), 6u);
}

// A silent program that dies mid-job leaves the instance free.
TEST_F(RequestsTest, DeadProgramLeavesTheInstanceLockFree) {
    const std::string big = BigFile();
    StatusPeer peer;
    ASSERT_TRUE(peer.Start());
    Child program = StartJob(big);
    ASSERT_TRUE(peer.WaitForCode(16));
    platform::InstanceLock lock;
    EXPECT_EQ(lock.Acquire("{13520CD5-0250-4778-9E66-7518AF054650}"),
              platform::InstanceLock::Result::AlreadyHeld);
    program.Kill(SIGKILL);
    ASSERT_TRUE(program.WaitFor(10s));
    EXPECT_EQ(lock.Acquire("{13520CD5-0250-4778-9E66-7518AF054650}"),
              platform::InstanceLock::Result::Acquired);
}
