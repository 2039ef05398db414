#pragma once
// Multi-client pipe server. One listening thread accepts clients and reads
// their records; the data callbacks run on a fixed set of worker threads made
// when the server starts, so no later limit of the system on threads can keep
// a request from being served.
//
// A connection gets a worker of its own with its first complete record and
// keeps it until it ends: all its callbacks (and the disconnect notice) run on
// that thread, in order, and SendResponse finds the connection by it. Reading
// never holds a worker: a client that sends nothing, or a record byte by byte,
// costs only its descriptor. Limits:
// - a record must be complete within the record time limit (10 s) of its
//   first byte, and an answer taken within the same time, else the
//   connection is closed;
// - at most SetConnectionLimit connection records (the listener's included);
//   a fresh client always gets in: the connection idle longest is closed for
//   it (ones served already first), else the one whose record is slowest;
// - a record that finds every worker in a callback waits (a worker whose
//   connection is idle is freed for it by closing that connection).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/PipeMessage.h"
#include "platform/LocalPipe.h"

namespace ipc {

struct PipeConnection;

// Operations of a pipe server, in this order.
class INamedPipeData {
  public:
    virtual void OnDataReceived(const PipeMessage* record) = 0;
    virtual bool StartServer() = 0;
    virtual void OnConnectionEnd(PipeConnection* connection) = 0;
    virtual const std::string& GetPipeName() const = 0;
    virtual std::uint32_t GetMessageSize() const = 0;
    virtual bool SendResponse(const PipeMessage& record) = 0;
    virtual ~INamedPipeData() = default;
    virtual bool StopServer() = 0;
};

class CVexaCommunicatorServer;
struct PipeWorker;
struct ListenRound;

// One per connected client; owned by the server's list and guarded by its lock.
struct PipeConnection {
    // What waits for the connection's worker.
    enum class Event { None, Record, End };

    // The worker's thread once the connection has one (SendResponse finds
    // the connection by it).
    std::thread::id threadId;
    PipeWorker* worker = nullptr;
    bool notifyOnDisconnect = false;
    platform::LocalSocket socket;
    // The record being received: `received` bytes of it so far.
    PipeMessage record;
    std::size_t received = 0;
    std::chrono::steady_clock::time_point recordStarted{};
    std::chrono::steady_clock::time_point lastActive{};
    Event pending = Event::None;
    // Its worker runs the callback (or the disconnect notice) now.
    bool inCallback = false;
    // Has had at least one record handled.
    bool served = false;
    // Closed by the server (for room, too slow, stopping).
    bool closing = false;
    CVexaCommunicatorServer* server = nullptr;
};

class CVexaCommunicatorServer : public INamedPipeData {
  public:
    // Receives a received record, or nullptr when a client has disconnected
    // (only with notify-on-disconnect). Runs on the connection's worker thread.
    using DataCallback = std::function<void(const PipeMessage* record)>;

    // pipeName: "\\\\.\\pipe\\NAME" or the bare NAME. No thread runs yet.
    CVexaCommunicatorServer(std::string pipeName, DataCallback callback,
                            bool notifyOnDisconnect = false, bool stopOnDestroy = true);
    CVexaCommunicatorServer(const CVexaCommunicatorServer&) = delete;
    CVexaCommunicatorServer& operator=(const CVexaCommunicatorServer&) = delete;

    void OnDataReceived(const PipeMessage* record) override;
    // Starts the listening thread and the workers (once; true again while
    // they run). False when stopping, when the pipe cannot be set up, or when
    // not even one worker thread can be made; fewer workers than asked for
    // are logged and serve.
    bool StartServer() override;
    void OnConnectionEnd(PipeConnection* connection) override;
    const std::string& GetPipeName() const override { return pipeName_; }
    std::uint32_t GetMessageSize() const override { return messageSize_; }
    // Writes a record on the connection whose callback the calling thread is
    // running. A client that does not take it within the record time limit
    // loses its connection.
    bool SendResponse(const PipeMessage& record) override;
    // Ends the threads once their callbacks return, always before returning.
    ~CVexaCommunicatorServer() override;
    // Stops the listener and all connections; waits at most 5000 ms.
    bool StopServer() override;

    // Process-wide flags.
    static bool IsStopping() { return stopping_.load(); }
    static void SetSingleConnection(bool value) { singleConnection_.store(value); }
    static bool IsSingleConnection() { return singleConnection_.load(); }

    // Live connection records: the listener's while it accepts, and one per
    // connected client.
    std::size_t ConnectionCount();

    // Most connection records at once, the listener's included (at least 2).
    static constexpr std::size_t kDefaultConnectionLimit = 64;
    void SetConnectionLimit(std::size_t limit);
    // Worker threads made by StartServer (at least 1; set before it).
    static constexpr std::size_t kDefaultWorkerThreads = 8;
    void SetWorkerThreads(std::size_t count);
    // How long a record may take from its first byte, and an answer to be
    // taken (tests shorten it).
    static constexpr std::chrono::milliseconds kDefaultRecordTimeLimit{10000};
    void SetRecordTimeLimit(std::chrono::milliseconds limit);
    // Clients closed so far to make room or for a record too slow.
    std::size_t EvictedCount();
    // Worker threads running.
    std::size_t WorkerCount();

    // Tests: the next `count` thread creations fail as if the system had no
    // room for another thread.
    static void FailThreadStartsForTests(int count) { failThreadStarts_.store(count); }

  private:
    using Clock = std::chrono::steady_clock;

    // The listening thread: accepts, reads, enforces the time limits and
    // hands events to the workers.
    void ListenerThread();
    // One wait and what came of it; false once the server ends.
    bool ListenOnce(ListenRound& round, std::unique_lock<std::mutex>& held);
    void WorkerThread(PipeWorker* worker);
    // With the lock held.
    void AcceptClientsLocked(ListenRound& round);
    void ReadLocked(PipeConnection* connection, std::vector<PipeConnection*>& ended);
    // The connection has ended (either side) or is closed by the server.
    void ConnectionLostLocked(PipeConnection* connection, std::vector<PipeConnection*>& ended);
    void CloseSlowLocked(std::vector<PipeConnection*>& ended);
    void DispatchLocked(std::vector<PipeConnection*>& ended);
    // The connection to close for a fresh client, never `keep` (*idle: it
    // is idle, not slow).
    PipeConnection* EvictionCandidateLocked(bool* idle, const PipeConnection* keep);
    bool EvictForClientLocked(std::vector<PipeConnection*>& ended, const PipeConnection* keep);
    bool FreeWorkerLocked(std::vector<PipeConnection*>& ended);
    void CloseLocked(PipeConnection* connection, std::vector<PipeConnection*>& ended);
    void UnbindLocked(PipeConnection* connection);
    void StopThreadsLocked();
    void SignalAllStoppedLocked();
    bool AllEndedLocked() const;
    std::size_t HeldLocked() const;
    // Without the lock: each through OnConnectionEnd.
    void EndConnections(const std::vector<PipeConnection*>& ended);
    bool MakeThread(std::thread* thread, const std::function<void()>& body);

    std::list<std::unique_ptr<PipeConnection>> connections_;
    std::mutex lock_;
    DataCallback callback_;
    std::string pipeName_;
    std::uint32_t messageSize_ = kPipeMessageSize;
    std::atomic<bool> notifyOnDisconnect_;
    bool stopOnDestroy_;
    // All-stopped event: allStopped_ + cv.
    bool allStopped_ = false;
    std::condition_variable allStoppedCv_;
    // Workers wait on it for their connection's next event.
    std::condition_variable workCv_;
    // The listening thread's wake-up: a connection to read again, a stop.
    platform::WakeEvent wake_;
    std::unique_ptr<platform::LocalListener> listener_;
    std::thread listenerThread_;
    std::vector<std::unique_ptr<PipeWorker>> workers_;
    bool started_ = false;
    bool listening_ = false;  // the listening thread runs
    bool accepting_ = false;  // and takes new clients
    // This server's threads are to end (stopped or destroyed).
    bool ending_ = false;
    std::size_t connectionLimit_ = kDefaultConnectionLimit;
    std::size_t workerTarget_ = kDefaultWorkerThreads;
    std::chrono::milliseconds recordTimeLimit_ = kDefaultRecordTimeLimit;
    std::size_t evicted_ = 0;
    std::size_t slowClosed_ = 0;
    bool waitingReported_ = false;
    bool descriptorsReported_ = false;

    static std::atomic<bool> stopping_;
    static std::atomic<int> failThreadStarts_;
    static std::atomic<bool> singleConnection_;
};

}  // namespace ipc
