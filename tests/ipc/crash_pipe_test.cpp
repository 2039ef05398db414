// The pipe routines run guarded: a fault inside one writes a dump, gives its
// failure result, and the server goes on serving the next client.
#include <chrono>
#include <thread>

#include "CrashFixture.h"
#include "ipc/NamedPipeServer.h"
#include "ipc/PipeClient.h"
#include "ipc/PipeMessage.h"

namespace {

using crashtest::kCrashLine;
using ipc::CPipeClient;
using ipc::CVexaCommunicatorServer;
using ipc::PipeMessage;

class PipeCrashTest : public crashtest::CrashTest {
  protected:
    void SetUp() override {
        CrashTest::SetUp();
        SetDefaultAppFolder();
        // Answers every record with its second number doubled.
        server = std::make_unique<CVexaCommunicatorServer>(
            ipc::kRequestPipeName, [this](const PipeMessage* record) {
                if (!record)
                    return;
                PipeMessage answer(record->Type(), 0, record->SecondNumber() * 2);
                server->SendResponse(answer);
            });
        ASSERT_TRUE(server->StartServer());
    }
    void TearDown() override {
        server.reset();  // must not hang, whatever faulted
        CrashTest::TearDown();
    }

    bool Logged(const std::string& line) const {
        const auto messages = LogMessages();
        const auto crash = std::find(messages.begin(), messages.end(), kCrashLine);
        return crash != messages.end() && std::find(crash, messages.end(), line) != messages.end();
    }
    // Faults on the server's threads are reported asynchronously.
    bool WaitLogged(const std::string& line) const {
        for (int i = 0; i < 500; ++i) {
            if (Logged(line))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A round trip on a fresh client: the server is still serving.
    void ExpectAnswered(int value) {
        CPipeClient client(ipc::kRequestPipeName, false);
        PipeMessage request(1055, 0, value);
        ASSERT_TRUE(client.SendData(request));
        PipeMessage answer;
        ASSERT_TRUE(client.ReadData(&answer));
        EXPECT_EQ(answer.SecondNumber(), 2 * value);
    }

    std::unique_ptr<CVexaCommunicatorServer> server;
};

TEST_F(PipeCrashTest, FaultInSendDataFailsTheSendAndTheNextSendReconnects) {
    CPipeClient client(ipc::kRequestPipeName, false);
    ASSERT_TRUE(client.Connect());
    platform::ArmFaultPoint("SendData");
    EXPECT_FALSE(client.SendData(PipeMessage(1055, 0, 1)));
    EXPECT_TRUE(Logged("### Exception in CPipeClient::SendData"));
    EXPECT_EQ(NewDumps().size(), 1u);
    EXPECT_FALSE(client.IsConnected());

    ASSERT_TRUE(client.SendData(PipeMessage(1055, 0, 21)));
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));
    EXPECT_EQ(answer.SecondNumber(), 42);
}

TEST_F(PipeCrashTest, FaultInOnDataReceivedLosesThatRecordOnly) {
    CPipeClient client(ipc::kRequestPipeName, false);
    platform::ArmFaultPoint("OnDataReceived");
    ASSERT_TRUE(client.SendData(PipeMessage(1055, 0, 1)));
    ASSERT_TRUE(WaitLogged("### Exception in CVexaCommunicatorServer::OnDataReceived"));
    EXPECT_EQ(NewDumps().size(), 1u);

    // The same connection is read on, and other clients are served.
    ASSERT_TRUE(client.SendData(PipeMessage(1055, 0, 5)));
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));
    EXPECT_EQ(answer.SecondNumber(), 10);
    ExpectAnswered(7);
}

// Faults on a connection's own thread end that connection; the server keeps
// listening and can still be destroyed.
TEST_F(PipeCrashTest, FaultOnAConnectionThreadKeepsTheServerListening) {
    struct Case {
        const char* point;
        const char* line;
    };
    const Case cases[] = {
        {"ListenerThread", "### Exception in CVexaCommunicatorServer::ListenerThread"},
        {"OnConnectionEnd", "### Exception in CVexaCommunicatorServer::OnConnectionEnd"},
        {"SendResponse", "### Exception in CVexaCommunicatorServer::SendResponse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        {
            CPipeClient client(ipc::kRequestPipeName, false);
            platform::ArmFaultPoint(c.point);
            const bool sent = client.SendData(PipeMessage(1055, 0, 1));
            // A fault at the accept drops the connection at once, so the
            // client's write may land before the close or meet it.
            if (std::string(c.point) != "ListenerThread") {
                ASSERT_TRUE(sent);
            }
            if (std::string(c.point) == "SendResponse") {
                PipeMessage answer;
                // No answer was written; the connection itself goes on.
                ASSERT_TRUE(WaitLogged(c.line));
                ASSERT_TRUE(client.SendData(PipeMessage(1055, 0, 3)));
                ASSERT_TRUE(client.ReadData(&answer));
                EXPECT_EQ(answer.SecondNumber(), 6);
            }
        }
        ASSERT_TRUE(WaitLogged(c.line));
        ExpectAnswered(4);
        // Only the waiting listener is left once the clients are gone.
        for (int i = 0; i < 500 && server->ConnectionCount() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(server->ConnectionCount(), 1u);
    }
}

TEST_F(PipeCrashTest, FaultInStopServerStillReturnsTrue) {
    ExpectAnswered(2);
    platform::ArmFaultPoint("StopServer");
    EXPECT_TRUE(server->StopServer());
    EXPECT_TRUE(Logged("### Exception in CVexaCommunicatorServer::StopServer"));
}

}  // namespace
