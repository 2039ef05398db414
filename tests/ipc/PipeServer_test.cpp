/*
 * Drives the request-pipe server and client over a local socket inside the fixture's sandbox.
 * TestServer wraps the server with a callback that logs each record or disconnect and the thread
 * it ran on, then, unless told not to, echoes the record with its first number zeroed. Tests read
 * that log and the answers to check ordering, which worker serves which connection, the bounds on
 * threads and connections, eviction of idle and slow clients, stop and destroy, client retries and
 * the peer credential check. Some settings are static on the server class, so the tests that
 * change them set them back before ending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "ipc/NamedPipeServer.h"
#include "ipc/PipeClient.h"
#include "ipc/PipeMessage.h"
#include "platform/LocalPipe.h"

using ipc::CPipeClient;
using ipc::CVexaCommunicatorServer;
using ipc::PipeMessage;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed milliseconds, used for the upper bounds on how long a stop or destroy may take.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A server whose callback records what arrives and, unless told otherwise,
// answers each record with its first number set to 0.
class TestServer {
  public:
    // isNull marks the callback's disconnect notice (a null record); thread lets tests check which
    // worker handled the record.
    struct Entry {
        bool isNull = false;
        PipeMessage record;
        std::thread::id thread;
    };

    // server_ is declared last, so the callback's mutex_, cv_ and entries_ exist before the server
    // is built. Being destroyed first, the server's threads end before those members go away.
    explicit TestServer(bool notifyOnDisconnect = false, bool stopOnDestroy = true,
                        bool answer = true)
        : answer_(answer),
          server_(std::make_unique<CVexaCommunicatorServer>(
              ipc::kRequestPipeName, [this](const PipeMessage* r) { OnRecord(r); },
              notifyOnDisconnect, stopOnDestroy)) {}

    CVexaCommunicatorServer& Server() { return *server_; }
    // Runs the server's destructor while the TestServer, and thus the callback's state, is still
    // alive.
    void Destroy() { server_.reset(); }

    // Runs inside the callback before the answer.
    std::function<void(const PipeMessage&)> beforeAnswer;

    // Returns false when the timeout passes before count entries have been logged.
    bool WaitForEntries(std::size_t count, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return entries_.size() >= count; });
    }
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

  private:
    // The entry is logged and waiters are woken before anything else, so WaitForEntries sees a
    // record even while beforeAnswer blocks. A disconnect notice is logged but never answered.
    void OnRecord(const PipeMessage* record) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Entry e;
            e.isNull = record == nullptr;
            if (record)
                e.record = *record;
            e.thread = std::this_thread::get_id();
            entries_.push_back(e);
        }
        cv_.notify_all();
        if (!record)
            return;
        if (beforeAnswer)
            beforeAnswer(*record);
        if (answer_) {
            // The reply is a copy of the record with only the first number changed, which is why
            // tests expect 0 there and their own second number and text echoed.
            PipeMessage reply = *record;
            reply.SetFirstNumber(0);
            server_->SendResponse(reply);
        }
    }

    bool answer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;
    std::unique_ptr<CVexaCommunicatorServer> server_;
};

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value.
PipeMessage Request(std::int32_t first, std::int32_t second, const std::string& text = {}) {
    PipeMessage m(ipc::kMessageOpenPath, first, second);
    EXPECT_TRUE(m.SetText(text));
    return m;
}

class PipeServerTest : public ::testing::Test {
  protected:
    testenv::Sandbox sandbox_{false};
};

}  // namespace

TEST_F(PipeServerTest, RequestIsAnsweredOnTheSameConnection) {
    // The answer comes back on the connection that sent the request, keeping the type, the second
    // number and the text.
    TestServer server;
    ASSERT_TRUE(server.Server().StartServer());
    CPipeClient client(ipc::kRequestPipeName, false);
    ASSERT_TRUE(client.SendData(Request(2, 7, "/home/u/file.txt.KRVN")));
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));
    EXPECT_EQ(answer.Type(), ipc::kMessageOpenPath);
    EXPECT_EQ(answer.FirstNumber(), 0);
    EXPECT_EQ(answer.SecondNumber(), 7);
    EXPECT_EQ(answer.Text(), "/home/u/file.txt.KRVN");
    auto entries = server.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].record.FirstNumber(), 2);
}

TEST_F(PipeServerTest, BackToBackRecordsArriveInOrderOnOneThread) {
    // No answers here: both records on one connection must reach the callback in order and on the
    // same server thread, which is not the test's thread.
    TestServer server(false, true, false);
    ASSERT_TRUE(server.Server().StartServer());
    CPipeClient client(ipc::kRequestPipeName, false);
    ASSERT_TRUE(client.SendData(Request(1, 1, "first")));
    ASSERT_TRUE(client.SendData(Request(1, 2, "second")));
    ASSERT_TRUE(server.WaitForEntries(2));
    auto entries = server.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].record.Text(), "first");
    EXPECT_EQ(entries[1].record.Text(), "second");
    EXPECT_EQ(entries[0].thread, entries[1].thread);
    EXPECT_NE(entries[0].thread, std::this_thread::get_id());
}

TEST_F(PipeServerTest, SecondClientIsServedWhileTheFirstStaysConnected) {
    // The second connection is served on another thread, and the first connection's later record
    // returns to the first connection's thread.
    TestServer server;
    ASSERT_TRUE(server.Server().StartServer());
    CPipeClient first(ipc::kRequestPipeName, false);
    CPipeClient second(ipc::kRequestPipeName, false);
    PipeMessage answer;
    ASSERT_TRUE(first.SendData(Request(1, 1)));
    ASSERT_TRUE(first.ReadData(&answer));
    ASSERT_TRUE(second.SendData(Request(1, 2)));
    ASSERT_TRUE(second.ReadData(&answer));
    EXPECT_EQ(answer.SecondNumber(), 2);
    ASSERT_TRUE(first.SendData(Request(1, 3)));
    ASSERT_TRUE(first.ReadData(&answer));
    EXPECT_EQ(answer.SecondNumber(), 3);

    auto entries = server.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(entries[0].thread, entries[1].thread);
    EXPECT_EQ(entries[0].thread, entries[2].thread);
}

TEST_F(PipeServerTest, SendResponseFromAThreadServingNoConnectionIsRefused) {
    TestServer server;
    std::atomic<int> refusedInside{-1};
    // The callback itself tries to answer from a helper thread, which serves no connection.
    server.beforeAnswer = [&](const PipeMessage& record) {
        // Another thread, even while this connection's callback runs.
        bool result = true;
        // result is written by the helper and read only after join, which orders the two accesses.
        std::thread other([&] { result = server.Server().SendResponse(record); });
        other.join();
        refusedInside = result ? 0 : 1;
    };
    ASSERT_TRUE(server.Server().StartServer());
    // Before any connection exists, no thread can answer, so the response is refused.
    EXPECT_FALSE(server.Server().SendResponse(Request(5, 5)));

    CPipeClient client(ipc::kRequestPipeName, false);
    ASSERT_TRUE(client.SendData(Request(1, 42)));
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));
    EXPECT_EQ(refusedInside.load(), 1);
    // The first record to arrive is the callback's own answer: nothing else was written.
    EXPECT_EQ(answer.FirstNumber(), 0);
    EXPECT_EQ(answer.SecondNumber(), 42);
}

// 200 clients, each connected with its request sent, all staying connected:
// every one is answered although the threads are bounded (a client that
// connects and sends nothing may be closed to make room: see below).
TEST_F(PipeServerTest, TwoHundredClientsConnectedAtOnceAreEachServed) {
    // Every client is still connected when the reads begin, so 200 open connections must each get
    // their own answer.
    TestServer server;
    ASSERT_TRUE(server.Server().StartServer());
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<CPipeClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<CPipeClient>(ipc::kRequestPipeName, false));
        ASSERT_TRUE(clients.back()->SendData(Request(1, i, "client " + std::to_string(i)))) << i;
    }
    for (int i = 0; i < kClients; ++i) {
        PipeMessage answer;
        ASSERT_TRUE(clients[i]->ReadData(&answer)) << i;
        EXPECT_EQ(answer.SecondNumber(), i);
        EXPECT_EQ(answer.Text(), "client " + std::to_string(i));
    }
    // Idle clients made room: never more threads than the limit.
    EXPECT_LE(server.Server().ConnectionCount(), CVexaCommunicatorServer::kDefaultConnectionLimit);
}

// At the limit the longest idle client is closed to make room, so a client
// with a request is always served; the one that has already sent its record
// is never the one closed.
TEST_F(PipeServerTest, IdleClientsMakeRoomAtTheLimit) {
    TestServer server;
    // With room for only 4 connections, the 10 idle clients must be closed in turn to let each
    // round's request through.
    server.Server().SetConnectionLimit(4);
    ASSERT_TRUE(server.Server().StartServer());
    std::vector<std::unique_ptr<CPipeClient>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<CPipeClient>(ipc::kRequestPipeName, false));
        ASSERT_TRUE(idle.back()->Connect()) << i;
    }
    for (int round = 0; round < 3; ++round) {
        CPipeClient client(ipc::kRequestPipeName, false);
        ASSERT_TRUE(client.SendData(Request(1, 40 + round)));
        PipeMessage answer;
        ASSERT_TRUE(client.ReadData(&answer)) << round;
        EXPECT_EQ(answer.SecondNumber(), 40 + round);
        EXPECT_LE(server.Server().ConnectionCount(), 4u);
    }
    // At least 8 closings are expected across the three rounds.
    EXPECT_GE(server.Server().EvictedCount(), 8u);
    // The closed ones see their connection end.
    PipeMessage none;
    // The first idle client, the longest idle, is expected to have been closed, so a read on it
    // fails.
    EXPECT_FALSE(idle.front()->ReadData(&none));
}

// Every worker busy in its callback: a new client's record waits for a free
// one instead of being served by a thread beyond them.
TEST_F(PipeServerTest, BusyWorkersMakeNewRecordsWait) {
    TestServer server;
    // Two workers only. Records with second number 1 block in beforeAnswer until the gate opens,
    // so a and b occupy both workers.
    server.Server().SetWorkerThreads(2);
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    server.beforeAnswer = [&](const PipeMessage& record) {
        if (record.SecondNumber() != 1)
            return;
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return open; });
    };
    ASSERT_TRUE(server.Server().StartServer());
    EXPECT_EQ(server.Server().WorkerCount(), 2u);
    CPipeClient a(ipc::kRequestPipeName, false), b(ipc::kRequestPipeName, false),
        c(ipc::kRequestPipeName, false);
    ASSERT_TRUE(a.SendData(Request(1, 1)));
    ASSERT_TRUE(b.SendData(Request(1, 1)));
    ASSERT_TRUE(server.WaitForEntries(2));
    ASSERT_TRUE(c.SendData(Request(1, 2)));
    // 200 ms gives c's record time to be served wrongly; the log must still hold just the two held
    // records.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.Entries().size(), 2u) << "served beyond the workers";
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    PipeMessage answer;
    // Once the gate opens, c is served and a's held record is answered too.
    ASSERT_TRUE(c.ReadData(&answer));
    EXPECT_EQ(answer.SecondNumber(), 2);
    ASSERT_TRUE(a.ReadData(&answer));
}

// The threads are made at start: as many as can be (at least one), and none
// later, so a system that can make no more threads still has every request
// answered, a flood of idle clients or not.
TEST_F(PipeServerTest, ThreadsAreMadeAtStartAndNoneLater) {
    {
        TestServer server;
        // With every thread start failing, the start fails outright; a later start with all but
        // one of the default starts failing succeeds with exactly one worker.
        CVexaCommunicatorServer::FailThreadStartsForTests(1000);
        EXPECT_FALSE(server.Server().StartServer()) << "no thread at all";
        CVexaCommunicatorServer::FailThreadStartsForTests(
            CVexaCommunicatorServer::kDefaultWorkerThreads - 1);
        ASSERT_TRUE(server.Server().StartServer()) << "a second attempt may succeed";
        EXPECT_EQ(server.Server().WorkerCount(), 1u);
        CPipeClient client(ipc::kRequestPipeName, false);
        ASSERT_TRUE(client.SendData(Request(1, 5)));
        PipeMessage answer;
        ASSERT_TRUE(client.ReadData(&answer));
        EXPECT_EQ(answer.SecondNumber(), 5);
    }
    TestServer server;
    ASSERT_TRUE(server.Server().StartServer());
    // From here on no thread can be made, so the 300 raw idle connections and the three requests
    // must all be handled by the threads made at start.
    CVexaCommunicatorServer::FailThreadStartsForTests(1000000);
    std::vector<platform::LocalSocket> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(
            platform::LocalSocket::Connect(platform::BarePipeName(ipc::kRequestPipeName)));
        ASSERT_TRUE(idle.back().IsOpen()) << i;
    }
    for (int i = 0; i < 3; ++i) {
        CPipeClient client(ipc::kRequestPipeName, false);
        ASSERT_TRUE(client.SendData(Request(1, 10 + i)));
        PipeMessage answer;
        ASSERT_TRUE(client.ReadData(&answer)) << i;
        EXPECT_EQ(answer.SecondNumber(), 10 + i);
    }
    EXPECT_LE(server.Server().ConnectionCount(), CVexaCommunicatorServer::kDefaultConnectionLimit);
    // Thread-start failure is static on the class; it is reset so later tests start their servers
    // normally.
    CVexaCommunicatorServer::FailThreadStartsForTests(0);
}

namespace {
// Clients that send a record one byte at a time, a byte to each of them
// every `pause`, until stopped.
class Drippers {
  public:
    // Connects count raw sockets at once; the thread then sends one byte of the same record to
    // each open socket per round and waits pause. It stops one byte short of kPipeMessageSize, so
    // no record is ever completed.
    Drippers(int count, std::chrono::milliseconds pause) {
        for (int i = 0; i < count; ++i) {
            sockets_.push_back(
                platform::LocalSocket::Connect(platform::BarePipeName(ipc::kRequestPipeName)));
        }
        thread_ = std::thread([this, pause] {
            const PipeMessage record = Request(1, 99);
            for (std::size_t offset = 0; offset < ipc::kPipeMessageSize - 1; ++offset) {
                for (auto& s : sockets_) {
                    // A failed send means the server closed that socket and is counted in closed_.
                    if (s.IsOpen() && !s.SendAll(record.Data() + offset, 1))
                        ++closed_;
                }
                std::unique_lock<std::mutex> lock(mutex_);
                // The wait returns true only when stop_ is set, ending the thread early; otherwise
                // the next byte follows after pause.
                if (cv_.wait_for(lock, pause, [this] { return stop_; }))
                    return;
            }
        });
    }
    // The destructor sets stop_ and wakes the thread, and joins it so it stops touching sockets_
    // before the vector is destroyed; destroying a joinable std::thread would also call
    // std::terminate.
    ~Drippers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    bool AllConnected() const {
        for (const auto& s : sockets_) {
            if (!s.IsOpen())
                return false;
        }
        return true;
    }
    int Closed() const { return closed_.load(); }

  private:
    std::vector<platform::LocalSocket> sockets_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<int> closed_{0};
};
}  // namespace

// Clients that send their records a byte every few seconds hold no thread: a
// request on a fresh connection is answered long before any of their records
// could be complete or run out of time, with as many of them as the server
// holds connections and with more.
TEST_F(PipeServerTest, SlowClientsDoNotHoldTheServer) {
    // Runs twice, with two counts of slow clients.
    for (int slow : {63, 150}) {
        SCOPED_TRACE(slow);
        TestServer server;
        // Long, so that no slow record can run out of time during the test.
        server.Server().SetRecordTimeLimit(std::chrono::seconds(120));
        ASSERT_TRUE(server.Server().StartServer());
        // A byte every 3 seconds leaves each slow record far from complete for the whole test.
        Drippers drippers(slow, std::chrono::seconds(3));
        ASSERT_TRUE(drippers.AllConnected());
        for (int i = 0; i < 3; ++i) {
            platform::LocalSocket client =
                platform::LocalSocket::Connect(platform::BarePipeName(ipc::kRequestPipeName));
            ASSERT_TRUE(client.SendAll(Request(1, 20 + i).Data(), ipc::kPipeMessageSize));
            // Well within the record time limit: not an answer that had to
            // wait for the slow ones to be closed.
            platform::ReadableWait wait;
            const std::size_t index = wait.Add(client);
            ASSERT_TRUE(wait.Wait(30000) && wait.Ready(index)) << "no answer, request " << i;
            PipeMessage answer;
            ASSERT_EQ(client.ReceiveAll(answer.Data(), ipc::kPipeMessageSize),
                      platform::LocalSocket::ReceiveResult::Complete);
            EXPECT_EQ(answer.SecondNumber(), 20 + i);
        }
        // Exactly the three fresh requests reached the callback.
        EXPECT_EQ(server.Entries().size(), 3u) << "a slow record was delivered";
    }
}

// A record's time runs from its first byte: a client that goes on sending a
// byte now and then is closed once the limit has passed.
TEST_F(PipeServerTest, ARecordMustBeCompleteWithinTheLimitOfItsFirstByte) {
    TestServer server;
    // At 50 ms a byte, the 5011 bytes sent would take about 250 s, so only the 300 ms limit
    // counted from the first byte can close the dripper.
    server.Server().SetRecordTimeLimit(std::chrono::milliseconds(300));
    ASSERT_TRUE(server.Server().StartServer());
    Drippers dripper(1, std::chrono::milliseconds(50));
    ASSERT_TRUE(dripper.AllConnected());
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Polls for the closing for up to 20 s.
    while (dripper.Closed() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(dripper.Closed(), 1) << "still open although bytes kept coming";
    // The closed dripper counts as one eviction and delivers nothing to the callback.
    EXPECT_EQ(server.Server().EvictedCount(), 1u);
    EXPECT_TRUE(server.Entries().empty());
}

// A callback that holds its connection (a stop request waits there until the
// job has ended) holds one worker: others are served meanwhile, and the held
// connection's next record waits for its first to be handled.
TEST_F(PipeServerTest, ACallbackThatWaitsHoldsOnlyItsOwnConnection) {
    TestServer server(false, true, true);
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> holding{0};
    server.beforeAnswer = [&](const PipeMessage& record) {
        if (record.SecondNumber() != 1)
            return;
        ++holding;
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return open; });
    };
    ASSERT_TRUE(server.Server().StartServer());
    // One worker is left free for the resume clients while every other worker is held.
    const int held = static_cast<int>(CVexaCommunicatorServer::kDefaultWorkerThreads) - 1;
    std::vector<std::unique_ptr<CPipeClient>> stops;
    for (int i = 0; i < held; ++i) {
        stops.push_back(std::make_unique<CPipeClient>(ipc::kRequestPipeName, false));
        ASSERT_TRUE(stops.back()->SendData(Request(1, 1)));
        // A second record on the same connection, queued behind the held one.
        ASSERT_TRUE(stops.back()->SendData(Request(1, 100 + i)));  // behind the held one
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Waits up to 20 s until every held record is inside its callback.
    while (holding.load() < held && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(holding.load(), held) << "every held request is inside its callback";
    for (int i = 0; i < 3; ++i) {
        CPipeClient resume(ipc::kRequestPipeName, false);
        ASSERT_TRUE(resume.SendData(Request(1, 50 + i)));
        PipeMessage answer;
        ASSERT_TRUE(resume.ReadData(&answer));
        EXPECT_EQ(answer.SecondNumber(), 50 + i);
    }
    // Only the held records and the three resumes are logged; none of the queued records has been
    // delivered yet.
    EXPECT_EQ(server.Entries().size(), static_cast<std::size_t>(held) + 3)
        << "a record behind a held one was handled before it";
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    // After release, each held connection gets its first answer, then the answer to the record
    // queued behind it, in that order.
    for (int i = 0; i < held; ++i) {
        PipeMessage answer;
        ASSERT_TRUE(stops[i]->ReadData(&answer));
        EXPECT_EQ(answer.SecondNumber(), 1);
        ASSERT_TRUE(stops[i]->ReadData(&answer));
        EXPECT_EQ(answer.SecondNumber(), 100 + i);
    }
}

TEST_F(PipeServerTest, RecordsSentFromSeveralThreadsNeverInterleave) {
    // Four threads share one client; the first number carries the sender's index and the second
    // its sequence number.
    TestServer server(false, true, false);
    ASSERT_TRUE(server.Server().StartServer());
    CPipeClient client(ipc::kRequestPipeName, false);
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                PipeMessage m(ipc::kMessageStatus, t, i);
                m.SetText(std::string(900, static_cast<char>('a' + t)));
                EXPECT_TRUE(client.SendData(m));
            }
        });
    }
    for (auto& s : senders)
        s.join();
    ASSERT_TRUE(server.WaitForEntries(kThreads * kEach));
    int next[kThreads] = {};
    // Per sender, sequence numbers must run 0, 1, 2… with the full 900-character text, which fails
    // if bytes of two records were mixed.
    for (const auto& e : server.Entries()) {
        ASSERT_EQ(e.record.Type(), ipc::kMessageStatus);
        int t = e.record.FirstNumber();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(e.record.SecondNumber(), next[t]++);
        EXPECT_EQ(e.record.Text(), std::string(900, static_cast<char>('a' + t)));
    }
}

TEST_F(PipeServerTest, DisconnectIsReportedOnlyWhenAskedFor) {
    // Runs once with disconnect notices and once without.
    for (bool notify : {true, false}) {
        TestServer server(notify, true, false);
        ASSERT_TRUE(server.Server().StartServer());
        {
            CPipeClient client(ipc::kRequestPipeName, false);
            ASSERT_TRUE(client.SendData(Request(1, 1)));
            ASSERT_TRUE(server.WaitForEntries(1));
        }
        // The connection's record leaves the list once the thread has seen the close.
        auto deadline = Clock::now() + std::chrono::seconds(10);
        // Polls up to 10 s until the connection count is back to 1.
        while (server.Server().ConnectionCount() != 1 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(server.Server().ConnectionCount(), 1u);
        auto entries = server.Entries();
        ASSERT_EQ(entries.size(), notify ? 2u : 1u) << "notify " << notify;
        if (notify) {
            // The disconnect notice arrives as a null record on the thread that served the
            // connection.
            EXPECT_TRUE(entries[1].isNull);
            EXPECT_EQ(entries[1].thread, entries[0].thread);
        }
        server.Destroy();
    }
}

TEST_F(PipeServerTest, StopWithOnlyAnIdleListenerReturnsAtOnce) {
    TestServer server;
    ASSERT_TRUE(server.Server().StartServer());
    auto start = Clock::now();
    // A stop with no client must finish within 2.5 s and leave no connection.
    EXPECT_TRUE(server.Server().StopServer());
    EXPECT_LT(MsSince(start), 2500);
    EXPECT_EQ(server.Server().ConnectionCount(), 0u);
    // IsStopping is static and stays set, and a stopped server refuses to start again.
    EXPECT_TRUE(CVexaCommunicatorServer::IsStopping());
    EXPECT_FALSE(server.Server().StartServer()) << "a stopped server stays stopped";
    CPipeClient late(ipc::kRequestPipeName, false);
    // The socket file is gone, so a new client cannot connect.
    EXPECT_FALSE(late.Connect()) << "the socket file goes with the last listener";
}

TEST_F(PipeServerTest, StopWakesAConnectionWhoseClientStaysIdle) {
    TestServer server(true, true, true);
    ASSERT_TRUE(server.Server().StartServer());
    CPipeClient client(ipc::kRequestPipeName, false);
    ASSERT_TRUE(client.SendData(Request(1, 1)));
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));

    auto start = Clock::now();
    // Stopping must end the idle client's connection within 2.5 s.
    EXPECT_TRUE(server.Server().StopServer());
    EXPECT_LT(MsSince(start), 2500);
    EXPECT_EQ(server.Server().ConnectionCount(), 0u);
    EXPECT_FALSE(client.ReadData(&answer)) << "the connection was ended";
    // A stop is no disconnect to report.
    EXPECT_EQ(server.Entries().size(), 1u);
}

TEST_F(PipeServerTest, DestroyingWithoutStopOnDestroyStillEndsEveryThread) {
    // stopOnDestroy is false, yet destroying must still end every thread within 2.5 s, clear the
    // stopping flag and close the client.
    TestServer server(false, false, true);
    ASSERT_TRUE(server.Server().StartServer());
    CPipeClient client(ipc::kRequestPipeName, false);
    ASSERT_TRUE(client.SendData(Request(1, 1)));
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));
    auto start = Clock::now();
    server.Destroy();  // the sanitizer build catches a thread left touching freed memory
    EXPECT_LT(MsSince(start), 2500);
    EXPECT_FALSE(CVexaCommunicatorServer::IsStopping()) << "cleared with the object";
    EXPECT_FALSE(client.ReadData(&answer));
}

TEST_F(PipeServerTest, SingleConnectionServesOneClientOnly) {
    // The single-connection setting is static; the inner scope destroys the server before the
    // setting is switched back for later tests.
    CVexaCommunicatorServer::SetSingleConnection(true);
    {
        TestServer server;
        ASSERT_TRUE(server.Server().StartServer());
        CPipeClient client(ipc::kRequestPipeName, false);
        ASSERT_TRUE(client.SendData(Request(1, 1)));
        PipeMessage answer;
        ASSERT_TRUE(client.ReadData(&answer));
        EXPECT_EQ(server.Server().ConnectionCount(), 1u) << "no further listener";
        client.Close();
        auto start = Clock::now();
        server.Server().StopServer();
        EXPECT_LT(MsSince(start), 2500);
    }
    CVexaCommunicatorServer::SetSingleConnection(false);
}

// ------------------------------------------------------------------ client

TEST_F(PipeServerTest, ClientWaitsForAServerThatAppearsDuringItsAttempts) {
    // Retries are on for the first connection only. Forty attempts 50 ms apart span about 2 s,
    // covering a server that appears after 300 ms.
    CPipeClient client(ipc::kRequestPipeName, true);
    client.SetRetrySchedule(40, 50);
    TestServer server;
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.Server().StartServer();
    });
    EXPECT_TRUE(client.SendData(Request(1, 9)));
    starter.join();
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));
    EXPECT_EQ(answer.SecondNumber(), 9);
    // After a successful first connection, the client no longer retries.
    EXPECT_FALSE(client.RetryOnFirstConnect());
}

TEST_F(PipeServerTest, AbsentServerFailsAfterTheSeriesThenAfterOneAttempt) {
    // Nothing listens on the status pipe. Three attempts with 100 ms pauses take at least 200 ms,
    // and afterwards retrying is off.
    CPipeClient client(ipc::kStatusPipeName, true);
    client.SetRetrySchedule(3, 100);
    auto start = Clock::now();
    EXPECT_FALSE(client.Connect());
    EXPECT_GE(MsSince(start), 200) << "two pauses between three attempts";
    EXPECT_FALSE(client.RetryOnFirstConnect());

    client.SetRetrySchedule(3, 5000);
    start = Clock::now();
    // Had it retried with 5000 ms pauses this would take over 10 s; under 2.5 s shows a single
    // attempt.
    EXPECT_FALSE(client.SendData(Request(1, 1)));
    EXPECT_LT(MsSince(start), 2500) << "later connections make a single attempt";
    PipeMessage record;
    EXPECT_FALSE(client.ReadData(&record)) << "not connected";
}

TEST_F(PipeServerTest, FailedWriteClosesAndTheNextSendReconnects) {
    // The inner scope destroys the first server, so the next send fails and closes the client.
    CPipeClient client(ipc::kRequestPipeName, false);
    {
        TestServer server(false, true, false);
        ASSERT_TRUE(server.Server().StartServer());
        ASSERT_TRUE(client.SendData(Request(1, 1)));
        ASSERT_TRUE(server.WaitForEntries(1));
    }
    EXPECT_FALSE(client.SendData(Request(1, 2)));
    EXPECT_FALSE(client.IsConnected());

    TestServer again;
    ASSERT_TRUE(again.Server().StartServer());
    // With a new server up, the next send reconnects and is answered.
    ASSERT_TRUE(client.SendData(Request(1, 3)));
    PipeMessage answer;
    ASSERT_TRUE(client.ReadData(&answer));
    EXPECT_EQ(answer.SecondNumber(), 3);
}

// -------------------------------------------------------- peer credentials

namespace {
// Used as both the uid and the gid the child switches to.
constexpr uid_t kNobody = 65534;
}

// A client of another user reaches the socket (folder and socket file are
// opened up for it) and is refused by the credential check alone.
TEST_F(PipeServerTest, ClientOfAnotherUserIsRefused) {
    // Only root can switch the child to another uid and gid.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TestServer server;
    ASSERT_TRUE(server.Server().StartServer());
    const std::string path =
        platform::PipeSocketPath(platform::BarePipeName(ipc::kRequestPipeName));
    ASSERT_FALSE(path.empty());
    // Execute-only folders and a world-writable socket let another user reach and connect to the
    // socket.
    ASSERT_EQ(chmod(sandbox_.Root().c_str(), 0711), 0);
    ASSERT_EQ(chmod(sandbox_.PipeDir().c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);

    // Everything the child needs is prepared here: after fork only system calls.
    PipeMessage request = Request(1, 77, "/etc/shadow");
    // The address is built before fork; the size check leaves room for the terminating NUL that
    // memcpy copies.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // Child exit codes: 3 means dropping privileges failed, 4 that connect failed, 0 that an
    // answer arrived and 1 that the read got nothing. alarm(20) kills a child left waiting, which
    // shows as 100 because the child did not exit normally.
    auto runClient = [&](bool dropPrivileges) -> int {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            if (dropPrivileges &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
                _exit(3);
            }
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
                _exit(4);
            (void)!send(fd, request.Data(), ipc::kPipeMessageSize, MSG_NOSIGNAL);
            char buf[ipc::kPipeMessageSize];
            ssize_t n = read(fd, buf, sizeof(buf));
            _exit(n > 0 ? 0 : 1);  // 0: answered, 1: refused
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    };

    // Connect must have succeeded, or the refusal would prove nothing; the server must then close
    // without answering or logging.
    int other = runClient(true);
    ASSERT_NE(other, 4) << "the socket must be reachable for the test to mean anything";
    EXPECT_EQ(other, 1) << "served a client of another user";
    EXPECT_TRUE(server.Entries().empty());

    // The same request from the same user as the server is answered and logged.
    EXPECT_EQ(runClient(false), 0) << "a client of the same user is served";
    EXPECT_EQ(server.Entries().size(), 1u);
}
