/*
 * Runs the status report against a fake job owner listening on the status pipe and checks what
 * reaches it. Statuses arrive as status-type records carrying code, value and text, and save-as
 * requests wait for the owner's answer. The fixture turns silent mode on and shares one JobState
 * whose suppression and stop flags tests set. Other tests time how long an absent owner costs,
 * check the environment variable that sets the number of connection attempts, and check that text
 * too long for a record is dropped and not cut.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "ipc/NamedPipeServer.h"
#include "ipc/StatusReport.h"
#include "platform/LocalPipe.h"
#include "support/AppContext.h"
#include "support/Log.h"

using ipc::CPipeStatusReport;
using ipc::PipeMessage;
using operations::StatusCode;
using Clock = std::chrono::steady_clock;

namespace {

// A job owner: records every status and answers save-as requests from a
// queue (the empty text when none is queued).
class FakeOwner {
  public:
    // The owner's callback runs on the server's connection threads, so records_ is guarded by
    // mutex_, and cv_ wakes WaitFor.
    FakeOwner()
        : server_(std::make_unique<ipc::CVexaCommunicatorServer>(
              ipc::kStatusPipeName, [this](const PipeMessage* r) { OnRecord(r); })) {}
    // The server first: its connection threads use the members below until it
    // has stopped.
    ~FakeOwner() { server_.reset(); }

    bool Start() { return server_->StartServer(); }
    void QueueAnswer(std::string answer) { answers_.push_back(std::move(answer)); }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }
    // False: save-as requests are taken and never answered.
    bool answerSaveAs = true;

    // Waits up to ten seconds for at least count records and returns a copy of all of them; it may
    // hold fewer if time ran out, so callers check the size.
    std::vector<PipeMessage> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return records_.size() >= count; });
        return records_;
    }

  private:
    void OnRecord(const PipeMessage* record) {
        if (!record)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(*record);
        }
        cv_.notify_all();
        // Only a save-as request is answered, by echoing it with the next queued text, or the
        // empty text when the queue is empty.
        if (record->FirstNumber() != static_cast<int>(StatusCode::SaveAsRequest) || !answerSaveAs)
            return;
        std::string answer;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        PipeMessage reply = *record;
        reply.SetText(answer);
        server_->SendResponse(reply);
    }

    std::unique_ptr<ipc::CVexaCommunicatorServer> server_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<PipeMessage> records_;
    std::deque<std::string> answers_;
};

class StatusReportTest : public ::testing::Test {
  protected:
    // Statuses travel over the pipe in silent mode, as the window-mode test shows; TearDown
    // switches it back off.
    void SetUp() override {
        support::ResetLogCacheForTests();
        support::App().silentMode = true;
    }
    void TearDown() override { support::App().silentMode = false; }

    std::string Log() {
        const std::string path = support::LogFilePath();
        return testenv::Exists(path) ? testenv::ReadFile(path) : std::string();
    }

    testenv::Sandbox sandbox_;
    operations::JobState job_;
};

}  // namespace

TEST_F(StatusReportTest, StatusesTravelAsRecordsOfType1053InOrder) {
    FakeOwner owner;
    ASSERT_TRUE(owner.Start());
    CPipeStatusReport report(job_);
    EXPECT_TRUE(report.SendMessage2UI("Total files 2", StatusCode::ItemCount, 1));
    EXPECT_TRUE(report.SendMessage2UI("/data/a.txt", StatusCode::ItemStarted, 1));
    EXPECT_TRUE(report.SendMessage2UI("Encrypting 42%", StatusCode::EncryptProgress, 42));
    EXPECT_TRUE(report.SendMessage2UI("", StatusCode::JobEnded, 0));

    const auto records = owner.WaitFor(4);
    ASSERT_EQ(records.size(), 4u);
    // The expected codes are the numbers of the four StatusCode values sent above, in the same
    // order.
    const int codes[] = {19, 16, 14, 11};
    const int values[] = {1, 1, 42, 0};
    const char* texts[] = {"Total files 2", "/data/a.txt", "Encrypting 42%", ""};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].Type(), ipc::kMessageStatus);
        EXPECT_EQ(records[i].FirstNumber(), codes[i]);
        EXPECT_EQ(records[i].SecondNumber(), values[i]);
        EXPECT_EQ(records[i].Text(), texts[i]);
        // The first reserved area must go out as zeros.
        for (std::size_t b = 0; b < ipc::kReserved1Size; ++b)
            ASSERT_EQ(records[i].Data()[ipc::kReserved1Offset + b], 0);
    }
}

// Window mode and a suppressed job send nothing: with no owner at all the
// call still succeeds at once.
TEST_F(StatusReportTest, WindowModeAndSuppressedStatusesSendNothing) {
    // Sixteen attempts would take seconds if any connection were tried, so finishing under a
    // second shows none was.
    setenv(ipc::kStatusConnectAttemptsVariable, "16", 1);
    CPipeStatusReport report(job_);
    const auto start = Clock::now();
    support::App().silentMode = false;
    EXPECT_TRUE(report.SendMessage2UI("/a", StatusCode::ItemStarted, 1));
    support::App().silentMode = true;
    job_.statusSuppressed = true;
    EXPECT_TRUE(report.SendMessage2UI("/a", StatusCode::ItemStarted, 1));
    EXPECT_TRUE(report.SendMessage2UI("/a", StatusCode::SaveAsRequest, 1));
    // A suppressed save-as request yields no answer at all, not the empty text.
    EXPECT_EQ(report.AskSaveAs("/a"), std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(report.Client().IsConnected());
    EXPECT_EQ(Log().find("Failed to send"), std::string::npos);
}

TEST_F(StatusReportTest, SaveAsAnswerIsKeptAndLogged) {
    FakeOwner owner;
    owner.QueueAnswer("/elsewhere/a.txt.KRVN");
    // The second queued answer is empty, which the report returns as an empty string, unlike
    // std::nullopt when no answer comes.
    owner.QueueAnswer("");
    ASSERT_TRUE(owner.Start());
    CPipeStatusReport report(job_);

    EXPECT_EQ(report.AskSaveAs("/data/a.txt.KRVN"), "/elsewhere/a.txt.KRVN");
    EXPECT_NE(Log().find(">>> Received file Path: /elsewhere/a.txt.KRVN"), std::string::npos);

    // The empty answer declines: kept as the empty text.
    EXPECT_EQ(report.AskSaveAs("/data/b.txt.KRVN"), "");
}

TEST_F(StatusReportTest, UnreadSaveAsAnswerIsNoAnswer) {
    // An owner that takes the request and hangs up without answering.
    auto listener = platform::LocalListener::Listen(platform::BarePipeName(ipc::kStatusPipeName));
    ASSERT_TRUE(listener);
    std::thread owner([&] {
        platform::LocalSocket client;
        if (listener->Accept(&client) != platform::LocalListener::AcceptResult::Accepted)
            return;
        PipeMessage request;
        client.ReceiveAll(request.Data(), ipc::kPipeMessageSize);
        client.Close();
    });
    CPipeStatusReport report(job_);
    // The report is built after the listener is listening, so its connection finds it; the closed
    // connection yields no answer, and two log lines are expected.
    EXPECT_EQ(report.AskSaveAs("/data/a.txt.KRVN"), std::nullopt);
    owner.join();
    EXPECT_NE(
        Log().find(
            "### Failed to send data in CDataEncryptionDlg : SendDataEncryptionOperation2Service"),
        std::string::npos);
    EXPECT_NE(Log().find(">>> Job owner left without answering the save-as request: declined"),
              std::string::npos);
}

// An owner that takes the save-as request and never answers: a stop ends the
// wait as a declined answer, whether it comes during the wait or just before
// it; the connection stays usable for the statuses that follow.
TEST_F(StatusReportTest, StopEndsAnUnansweredSaveAsWait) {
    FakeOwner owner;
    owner.answerSaveAs = false;
    ASSERT_TRUE(owner.Start());
    // Two rounds against one owner that never answers: the stop comes once the request is waiting,
    // then before the request is made.
    for (bool duringTheWait : {true, false}) {
        SCOPED_TRACE(duringTheWait ? "during" : "before");
        CPipeStatusReport report(job_);
        job_.stopRequested = false;
        std::thread stopper;
        if (duringTheWait) {
            stopper = std::thread([&] {
                owner.WaitFor(1);  // the request has arrived: the report waits
                job_.stopRequested = true;
                report.EndAnswerWait();
            });
        } else {
            job_.stopRequested = true;
            report.EndAnswerWait();
        }
        EXPECT_EQ(report.AskSaveAs("/data/a.txt.KRVN"), std::nullopt);
        if (stopper.joinable())
            stopper.join();
        // After the ended wait the same connection must still carry a status, so the owner then
        // holds the save-as request and this one.
        EXPECT_TRUE(report.SendMessage2UI("/data/a.txt", StatusCode::Cancelled, 1));
        EXPECT_EQ(owner.WaitFor(2).size(), 2u);
        EXPECT_TRUE(report.Client().IsConnected());
        // Empties the owner's records so the next round counts from zero again.
        owner.Clear();
    }
    job_.stopRequested = false;
}

// The first status waits through the connection attempts, every later one
// fails after a single attempt; each loss is logged.
TEST_F(StatusReportTest, AbsentOwnerCostsTheAttemptsOnceThenOneAttemptEach) {
    // With two attempts the first status must take between 2.9 and 5.5 seconds before failing; the
    // second must fail in under half a second.
    setenv(ipc::kStatusConnectAttemptsVariable, "2", 1);
    CPipeStatusReport report(job_);
    auto start = Clock::now();
    EXPECT_FALSE(report.SendMessage2UI("/a", StatusCode::ItemStarted, 1));
    const auto first = Clock::now() - start;
    EXPECT_GE(first, std::chrono::milliseconds(2900));
    EXPECT_LT(first, std::chrono::milliseconds(5500));
    start = Clock::now();
    EXPECT_FALSE(report.SendMessage2UI("/a", StatusCode::Encrypted, 1));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    const std::string log = Log();
    const std::string line = "### Failed to send data in CZezoDaderud::SendMessage2UI";
    const auto firstLine = log.find(line);
    ASSERT_NE(firstLine, std::string::npos);
    // Each of the two failures must leave its own log line.
    EXPECT_NE(log.find(line, firstLine + 1), std::string::npos);
}

TEST(StatusConnectAttempts, VariableShortensTheSeriesWithinItsLimits) {
    const struct {
        const char* value;
        unsigned attempts;
    } cases[] = {{nullptr, 16}, {"", 16},   {"1", 1},   {"5", 5},  {"16", 16},
                 {"0", 16},     {"17", 16}, {"-3", 16}, {"2x", 16}};
    for (const auto& c : cases) {
        if (c.value)
            setenv(ipc::kStatusConnectAttemptsVariable, c.value, 1);
        else
            unsetenv(ipc::kStatusConnectAttemptsVariable);
        EXPECT_EQ(ipc::StatusConnectAttempts(), c.attempts) << (c.value ? c.value : "(unset)");
    }
    unsetenv(ipc::kStatusConnectAttemptsVariable);
}

// A path too long for the record is never cut: the status goes out without
// its text, and a save-as request (which cannot be asked without it) fails.
TEST_F(StatusReportTest, TextTooLongForTheRecordIsNeverCut) {
    FakeOwner owner;
    ASSERT_TRUE(owner.Start());
    CPipeStatusReport report(job_);
    // 1201 characters, a slash and 1200 letters, more than the record's text can hold.
    const std::string longPath = "/" + std::string(1200, 'x');
    EXPECT_TRUE(report.SendMessage2UI(longPath, StatusCode::ItemStarted, 1));
    EXPECT_FALSE(report.SendMessage2UI(longPath, StatusCode::SaveAsRequest, 1));
    EXPECT_TRUE(report.SendMessage2UI("", StatusCode::JobEnded, 1));
    // Only two records arrive, the item status with empty text and then the job end (code 11), so
    // the save-as request was never sent.
    const auto records = owner.WaitFor(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].FirstNumber(), 16);
    EXPECT_EQ(records[0].Text(), "");
    EXPECT_EQ(records[1].FirstNumber(), 11);
}
