#pragma once
// Multi-client pipe server: one listener waits for a client; when one comes,
// the next listener is started and the accepting thread serves its client,
// handing every record to the data callback on that thread.
//
// The threads are bounded (SetConnectionLimit, listener included). At the
// limit the connection that has been idle longest is closed to make room;
// when every connection is inside its callback, new clients wait in the
// socket's queue until one ends. A thread that cannot be created turns its
// client away and the listener goes on accepting.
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

// One per listener thread; owned by the server's list.
struct PipeConnection {
    std::thread::id threadId;
    bool notifyOnDisconnect = false;
    // Set while the thread waits for a client (it then uses the listener).
    bool accepting = true;
    // Reading a record or inside the data callback; such a connection is
    // never closed for room.
    bool busy = false;
    // Has had at least one record handled; these are closed for room first.
    bool served = false;
    // Closed to make room; its thread is on its way out.
    bool evicted = false;
    std::chrono::steady_clock::time_point lastActive{};
    platform::LocalSocket socket;
    std::thread thread;
    CVexaCommunicatorServer* server = nullptr;
};

class CVexaCommunicatorServer : public INamedPipeData {
  public:
    // Receives a received record, or nullptr when a client has disconnected
    // (only with notify-on-disconnect). Runs on the connection's thread.
    using DataCallback = std::function<void(const PipeMessage* record)>;

    // pipeName: "\\\\.\\pipe\\NAME" or the bare NAME. No thread runs yet.
    CVexaCommunicatorServer(std::string pipeName, DataCallback callback,
                            bool notifyOnDisconnect = false, bool stopOnDestroy = true);
    CVexaCommunicatorServer(const CVexaCommunicatorServer&) = delete;
    CVexaCommunicatorServer& operator=(const CVexaCommunicatorServer&) = delete;

    void OnDataReceived(const PipeMessage* record) override;
    // Starts one listener thread; false when stopping, when the pipe cannot be
    // set up, or when the thread cannot be created.
    bool StartServer() override;
    void OnConnectionEnd(PipeConnection* connection) override;
    const std::string& GetPipeName() const override { return pipeName_; }
    std::uint32_t GetMessageSize() const override { return messageSize_; }
    // Writes a record on the connection served by the calling thread.
    bool SendResponse(const PipeMessage& record) override;
    // Ends the threads once their callbacks return, always before returning.
    ~CVexaCommunicatorServer() override;
    // Stops all listeners and connections; waits at most 5000 ms.
    bool StopServer() override;

    // Process-wide flags.
    static bool IsStopping() { return stopping_.load(); }
    static void SetSingleConnection(bool value) { singleConnection_.store(value); }
    static bool IsSingleConnection() { return singleConnection_.load(); }

    // Live connection records (listeners and connected clients).
    std::size_t ConnectionCount();

    // Most threads at once, the waiting listener included (at least 2).
    static constexpr std::size_t kDefaultConnectionLimit = 64;
    void SetConnectionLimit(std::size_t limit);
    // Clients closed so far to make room.
    std::size_t EvictedCount();

    // Tests: the next `count` thread creations fail as if the system had no
    // room for another thread.
    static void FailThreadStartsForTests(int count) { failThreadStarts_.store(count); }

  private:
    void ListenerThread(PipeConnection* connection);
    void ServeClient(PipeConnection* connection, std::unique_lock<std::mutex>& held);
    // With the lock held: waits until a successor listener fits under the
    // limit, closing the longest idle connection when one is needed.
    void MakeRoomLocked(std::unique_lock<std::mutex>& held);
    bool EvictIdleLocked();
    void JoinFinishedLocked();
    void SignalAllStoppedLocked();

    std::list<std::unique_ptr<PipeConnection>> connections_;
    std::mutex lock_;
    DataCallback callback_;
    std::string pipeName_;
    std::uint32_t messageSize_ = kPipeMessageSize;
    std::atomic<bool> notifyOnDisconnect_;
    bool stopOnDestroy_;
    // Stop event: the listener's wake-up; all-stopped event: allStopped_ + cv.
    bool allStopped_ = false;
    std::condition_variable allStoppedCv_;
    // Signalled whenever a record leaves the list (destruction waits on it).
    std::condition_variable connectionEndedCv_;
    std::unique_ptr<platform::LocalListener> listener_;
    // Threads whose records have left the list; joined later (a thread cannot
    // join itself).
    std::vector<std::thread> finished_;
    std::size_t connectionLimit_ = kDefaultConnectionLimit;
    std::size_t evicted_ = 0;
    bool waitingReported_ = false;

    static std::atomic<bool> stopping_;
    static std::atomic<int> failThreadStarts_;
    static std::atomic<bool> singleConnection_;
};

}  // namespace ipc
