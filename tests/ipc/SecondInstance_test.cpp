/*
 * Checks the calls a second instance uses to reach a running one: the open-path request over the
 * request pipe and the bring-to-front signal over a local socket, each with and without a listener
 * on the other end. WaitUntil polls for results that arrive on server threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TestEnv.h"
#include "ipc/NamedPipeServer.h"
#include "ipc/SecondInstance.h"
#include "platform/LocalPipe.h"
#include "support/Log.h"

using ipc::PipeMessage;

namespace {

class SecondInstanceTest : public ::testing::Test {
  protected:
    SecondInstanceTest() { support::ResetLogCacheForTests(); }
    std::string Log() {
        const std::string path = support::LogFilePath();
        return testenv::Exists(path) ? testenv::ReadFile(path) : std::string();
    }
    testenv::Sandbox sandbox_;
};

// Polls every 10 ms for at most 500 rounds, about five seconds, and returns the final check, so a
// late success still counts.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

}  // namespace

TEST_F(SecondInstanceTest, OpenPathRequestReachesTheRunningInstance) {
    std::mutex mutex;
    std::vector<PipeMessage> received;
    // Copies each non-null record under the mutex, since the server's connection thread writes
    // while the test thread reads.
    ipc::CVexaCommunicatorServer server(ipc::kRequestPipeName, [&](const PipeMessage* r) {
        if (r) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(*r);
        }
    });
    ASSERT_TRUE(server.StartServer());
    // The request must arrive as an open-path record with first number 2, second number 0 and the
    // path as text.
    EXPECT_TRUE(ipc::SendEmailPluginChange2Service(2, "/data/My-Files/a.KRVN"));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !received.empty();
    }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(received[0].Type(), ipc::kMessageOpenPath);
    EXPECT_EQ(received[0].FirstNumber(), 2);
    EXPECT_EQ(received[0].SecondNumber(), 0);
    EXPECT_EQ(received[0].Text(), "/data/My-Files/a.KRVN");
}

TEST_F(SecondInstanceTest, OpenPathRequestWithoutARunningInstanceFailsAtOnceAndLogs) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ipc::SendEmailPluginChange2Service(1, "/data/a.txt"));
    // With no server the send must fail within a second and leave a log line.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_NE(Log().find("### Failed to send Data in CKrvaneGUIApp::SendEmailPluginChange2Service"),
              std::string::npos);
}

TEST_F(SecondInstanceTest, BringToFrontReachesTheHomePageAndJunkIsIgnored) {
    EXPECT_FALSE(ipc::SendBringToFront()) << "nobody serves the socket yet";
    std::atomic<int> calls{0};
    ipc::CBringToFrontServer page([&] { ++calls; });
    ASSERT_TRUE(page.Start());
    {
        // Another number, and a sender that hangs up early: both ignored.
        auto junk = platform::LocalSocket::Connect(ipc::kBringToFrontSocketName);
        const std::uint8_t other[4] = {0xEA, 0x03, 0, 0};  // 1002
        ASSERT_TRUE(junk.SendAll(other, sizeof(other)));
        auto early = platform::LocalSocket::Connect(ipc::kBringToFrontSocketName);
        ASSERT_TRUE(early.SendAll(other, 2));
    }
    EXPECT_TRUE(ipc::SendBringToFront());
    EXPECT_TRUE(ipc::SendBringToFront());
    ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 2; }));
    // Waits a little longer to be sure the junk connections caused no extra call: exactly two must
    // remain.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), 2);

    // A second home page cannot take the socket while the first lives.
    ipc::CBringToFrontServer second([] {});
    // Only one server can hold the socket; once the first stops, sending fails again.
    EXPECT_FALSE(second.Start());
    page.Stop();
    EXPECT_FALSE(ipc::SendBringToFront());
}
