/*
 * Drives the request handler with hand-built records and checks what it asks of a fake main window
 * and which answers it hands to its responder. Each request goes in through OnDataReceiveCallBack.
 * The fixture's responder collects answers in order, and FakeTarget logs every window call as a
 * short string under a mutex, so calls made on other threads can be read back. Later tests swap in
 * their own responder or add a UI dispatcher to see the order of window steps and answers. The
 * last test serves the handler over the real request pipe with a client on the other end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "ipc/NamedPipeServer.h"
#include "ipc/PipeClient.h"
#include "ipc/RequestHandler.h"
#include "platform/Guard.h"
#include "support/Log.h"

using ipc::CRequestHandler;
using ipc::PipeMessage;

namespace {

// Records what the requests ask of the main window.
class FakeTarget : public ipc::IRequestTarget {
  public:
    // Switches read by the handler's checks; tests flip them between calls to steer the next
    // request down another branch.
    bool canOpenPath = true;
    bool active = false;
    bool worker = false;
    // Make Pause raise a platform access-violation fault and Resume throw, so the handler's guard
    // is tested against both kinds of failure.
    bool faultOnPause = false;
    bool throwOnResume = false;

    bool CanOpenPath() override { return canOpenPath; }
    bool OperationActive() override { return active; }
    void BringToFront() override { Add("front"); }
    void OpenPath(int operationType, const std::string& path) override {
        Add("open " + std::to_string(operationType) + " " + path);
    }
    void OfferPathWhileBusy(int operationType, const std::string& path) override {
        Add("offer " + std::to_string(operationType) + " " + path);
    }
    bool HasWorker() override { return worker; }
    void Pause() override {
        if (faultOnPause)
            platform::RaiseFault(platform::FaultKind::AccessViolation);
        Add("pause");
    }
    void Resume() override {
        if (throwOnResume)
            throw std::runtime_error("resume");
        Add("resume");
    }
    void Stop(bool keepStatuses) override { Add(keepStatuses ? "stop keep" : "stop quiet"); }

    // Returns a copy taken under the lock, so a test can compare it while other threads may still
    // add calls.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

  private:
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Builds a request of the given type with second number 77 and the given text; tests rebuild the
// same record to compare an answer byte for byte.
PipeMessage Record(std::uint32_t type, std::int32_t first, const std::string& text = {}) {
    PipeMessage m(type, first, 77);
    m.SetText(text);
    m.Data()[3500] = 0x5A;  // a reserved byte the answer must carry back unchanged
    return m;
}

class RequestHandlerTest : public ::testing::Test {
  protected:
    // The log cache is reset so each test reads only the log lines it caused; the default
    // responder stores every answer and reports success.
    RequestHandlerTest() {
        support::ResetLogCacheForTests();
        handler_.SetResponder([this](const PipeMessage& answer) {
            answers_.push_back(answer);
            return true;
        });
    }
    std::string Log() {
        const std::string path = support::LogFilePath();
        return testenv::Exists(path) ? testenv::ReadFile(path) : std::string();
    }

    testenv::Sandbox sandbox_;
    FakeTarget target_;
    // Declared after target_, so the target is already built when the handler is constructed with
    // a reference to it.
    CRequestHandler handler_{target_};
    std::vector<PipeMessage> answers_;
};

}  // namespace

TEST_F(RequestHandlerTest, OpenPathPreparesTheOperationAndIsAnsweredWithZero) {
    const struct {
        std::int32_t first;
        const char* call;
    } cases[] = {{1, "open 1 /d/a.txt"}, {2, "open 0 /d/a.txt"}, {9, "open 0 /d/a.txt"}};
    for (const auto& c : cases) {
        const PipeMessage request = Record(ipc::kMessageOpenPath, c.first, "/d/a.txt");
        handler_.OnDataReceiveCallBack(&request);
    }
    ASSERT_EQ(target_.Calls(),
              (std::vector<std::string>{cases[0].call, cases[1].call, cases[2].call}));
    ASSERT_EQ(answers_.size(), 3u);
    for (std::size_t i = 0; i < answers_.size(); ++i) {
        // The answer is the request with only its first number set to 0: text, second number 77
        // and the byte at offset 3500 must come back unchanged.
        PipeMessage expected = Record(ipc::kMessageOpenPath, cases[i].first, "/d/a.txt");
        expected.SetFirstNumber(0);
        EXPECT_EQ(answers_[i].ToBytes(), expected.ToBytes()) << i;
    }
}

// While a job runs the window only comes to the front; the path is not
// queued, only offered to the windows (which take it when the busy state ends
// without a job). Where no window can take a job the request is only answered.
TEST_F(RequestHandlerTest, OpenPathWhileBusyOrWithoutAWindowStartsNothing) {
    // First request: busy, and a window can take the path; second: still busy, and no window can.
    // Together they may only bring the window forward and offer the path once, never open it, and
    // each is still answered.
    target_.active = true;
    const PipeMessage request = Record(ipc::kMessageOpenPath, 1, "/d/b.txt");
    handler_.OnDataReceiveCallBack(&request);
    target_.canOpenPath = false;
    handler_.OnDataReceiveCallBack(&request);
    EXPECT_EQ(target_.Calls(), (std::vector<std::string>{"front", "offer 1 /d/b.txt"}));
    EXPECT_EQ(answers_.size(), 2u);
}

TEST_F(RequestHandlerTest, StopChoosesWhetherStatusesGoOnAndIsNotAnswered) {
    // Only first number 1 keeps the statuses going; 0 and any other value, such as 5, stop
    // quietly.
    for (std::int32_t first : {1, 0, 5}) {
        const PipeMessage request = Record(ipc::kMessageStop, first);
        handler_.OnDataReceiveCallBack(&request);
    }
    EXPECT_EQ(target_.Calls(), (std::vector<std::string>{"stop keep", "stop quiet", "stop quiet"}));
    EXPECT_TRUE(answers_.empty());
}

TEST_F(RequestHandlerTest, PauseAndResumeActOnlyOnAWorkerAndAreAlwaysAnswered) {
    const PipeMessage pause = Record(ipc::kMessagePause, 3);
    const PipeMessage resume = Record(ipc::kMessageResume, 3);
    // Without a worker neither request reaches the target, yet both are answered.
    handler_.OnDataReceiveCallBack(&pause);
    handler_.OnDataReceiveCallBack(&resume);
    EXPECT_TRUE(target_.Calls().empty());
    target_.worker = true;
    handler_.OnDataReceiveCallBack(&pause);
    handler_.OnDataReceiveCallBack(&resume);
    EXPECT_EQ(target_.Calls(), (std::vector<std::string>{"pause", "resume"}));
    ASSERT_EQ(answers_.size(), 4u);
    for (const auto& answer : answers_)
        EXPECT_EQ(answer.FirstNumber(), 0);
    EXPECT_EQ(answers_[0].Type(), ipc::kMessagePause);
    EXPECT_EQ(answers_[1].Type(), ipc::kMessageResume);
}

TEST_F(RequestHandlerTest, OtherTypesAreLoggedAsTheDefaultCaseAndNotAnswered) {
    // The status type, zero and an unassigned type all fall to the default case; a null record is
    // passed too, and none of the four may be answered or touch the window.
    for (std::uint32_t type : {ipc::kMessageStatus, 0u, 4242u}) {
        const PipeMessage request = Record(type, 1);
        handler_.OnDataReceiveCallBack(&request);
    }
    handler_.OnDataReceiveCallBack(nullptr);
    EXPECT_TRUE(answers_.empty());
    EXPECT_TRUE(target_.Calls().empty());
    const std::string log = Log();
    const std::string line =
        "### Exception in CKorvaneCryptDlg::OnDataReceiveCallBack:: No parameters passed default "
        "case got called";
    std::size_t count = 0;
    // Counts each occurrence by searching again one character past the last hit; exactly three are
    // expected from the four calls.
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
}

// A fault or an exception inside a request is logged; the connection's thread
// lives on and the next request is served.
TEST_F(RequestHandlerTest, FaultOrExceptionInsideARequestIsLoggedAndSurvived) {
    target_.worker = true;
    // Pause faults and Resume throws; once the fault is switched off, a third request must still
    // run, which shows the handler survived both.
    target_.faultOnPause = true;
    target_.throwOnResume = true;
    const PipeMessage pause = Record(ipc::kMessagePause, 0);
    const PipeMessage resume = Record(ipc::kMessageResume, 0);
    handler_.OnDataReceiveCallBack(&pause);
    handler_.OnDataReceiveCallBack(&resume);
    target_.faultOnPause = false;
    handler_.OnDataReceiveCallBack(&pause);
    EXPECT_EQ(target_.Calls(), std::vector<std::string>{"pause"});
    const std::string log = Log();
    const std::string line = "### Exception in CKorvaneCryptDlg::OnDataReceiveCallBack";
    // A second log entry must follow the first, so one entry is written for each failed request.
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(line, first + 1), std::string::npos);
}

// The steps that act on the window run through the dispatcher, and the
// answer leaves only after the step is done.
TEST_F(RequestHandlerTest, WindowStepsRunThroughTheDispatcherBeforeTheAnswer) {
    std::vector<std::string> order;
    // The dispatcher runs each step on its own thread and joins it, so the step has finished
    // before the dispatcher returns; an answer sent earlier would appear out of order.
    handler_.SetUiDispatcher([&](const std::function<void()>& step) {
        order.push_back("dispatch");
        std::thread window(step);
        window.join();
    });
    handler_.SetResponder([&](const PipeMessage&) {
        order.push_back("answer");
        return true;
    });
    target_.worker = true;
    const PipeMessage open = Record(ipc::kMessageOpenPath, 1, "/x");
    const PipeMessage pause = Record(ipc::kMessagePause, 0);
    handler_.OnDataReceiveCallBack(&open);
    handler_.OnDataReceiveCallBack(&pause);
    EXPECT_EQ(order, (std::vector<std::string>{"dispatch", "answer", "dispatch", "answer"}));
    EXPECT_EQ(target_.Calls(), (std::vector<std::string>{"open 1 /x", "pause"}));
}

// Over the real request pipe: answers come back on the requester's
// connection, and a record of an unknown type leaves the connection open.
TEST_F(RequestHandlerTest, ServedOnTheRequestPipe) {
    // The server passes each incoming record to the handler, and the responder writes answers back
    // through the same server, so they reach the connection that asked.
    ipc::CVexaCommunicatorServer server(
        ipc::kRequestPipeName, [&](const PipeMessage* r) { handler_.OnDataReceiveCallBack(r); });
    handler_.SetResponder([&](const PipeMessage& answer) { return server.SendResponse(answer); });
    ASSERT_TRUE(server.StartServer());

    ipc::CPipeClient client(ipc::kRequestPipeName, false);
    // The status record gets no answer, so the one answer read must be the pause's, with second
    // number 77 kept; worker is false, so no pause is made.
    ASSERT_TRUE(client.SendData(Record(ipc::kMessageStatus, 1)));
    ASSERT_TRUE(client.SendData(Record(ipc::kMessagePause, 3)));
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));
    EXPECT_EQ(answer.Type(), ipc::kMessagePause);
    EXPECT_EQ(answer.FirstNumber(), 0);
    EXPECT_EQ(answer.SecondNumber(), 77);
}
