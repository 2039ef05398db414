#include "ipc/NamedPipeServer.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/Diagnostics.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace ipc {

std::atomic<bool> CVexaCommunicatorServer::stopping_{false};
std::atomic<bool> CVexaCommunicatorServer::singleConnection_{false};
std::atomic<int> CVexaCommunicatorServer::failThreadStarts_{0};

namespace {
constexpr auto kStopWait = std::chrono::milliseconds(5000);
constexpr unsigned kRecordStallMs = 10000;
}  // namespace

CVexaCommunicatorServer::CVexaCommunicatorServer(std::string pipeName, DataCallback callback,
                                                 bool notifyOnDisconnect, bool stopOnDestroy)
    : callback_(std::move(callback)),
      pipeName_(std::move(pipeName)),
      notifyOnDisconnect_(notifyOnDisconnect),
      stopOnDestroy_(stopOnDestroy) {}

CVexaCommunicatorServer::~CVexaCommunicatorServer() {
    try {
        if (stopOnDestroy_)
            StopServer();
        // Whatever the flag says, no thread may outlive this object: stop what
        // is left and wait until every callback has returned.
        std::vector<std::thread> threads;
        {
            std::unique_lock<std::mutex> guard(lock_);
            stopping_ = true;
            if (listener_)
                listener_->Wake();
            for (auto& connection : connections_)
                connection->socket.Shutdown();
            connectionEndedCv_.notify_all();  // a listener waiting for room
            connectionEndedCv_.wait(guard, [this] { return connections_.empty(); });
            threads = std::move(finished_);
            finished_.clear();
        }
        for (auto& thread : threads) {
            if (thread.joinable())
                thread.join();
        }
        listener_.reset();
    } catch (...) {
        WriteLog("### Exception in CVexaCommunicatorServer::~CVexaCommunicatorServer");
    }
    stopping_ = false;
}

void CVexaCommunicatorServer::OnDataReceived(const PipeMessage* record) {
    // A fault in the callback loses this record only; the connection reads on.
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::OnDataReceived"},
        [&] {
            KORVANE_FAULT_POINT("OnDataReceived");
            if (callback_)
                callback_(record);
        },
        [] {});
}

bool CVexaCommunicatorServer::StartServer() {
    bool started = false;
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    std::string error;
    std::unique_ptr<PipeConnection> fresh;
    PipeConnection* added = nullptr;
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::StartServer"},
        [&] {
            held.lock();
            if (stopping_)
                return;
            JoinFinishedLocked();
            KORVANE_FAULT_POINT("StartServer");
            if (!listener_) {
                listener_ =
                    platform::LocalListener::Listen(platform::BarePipeName(pipeName_), &error);
                if (!listener_) {
                    platform::ReportDiagnostic("### Failed to serve pipe " + pipeName_ + ": " +
                                               error);
                    return;
                }
            }
            fresh = std::make_unique<PipeConnection>();
            fresh->notifyOnDisconnect = notifyOnDisconnect_;
            fresh->server = this;
            PipeConnection* raw = fresh.get();
            connections_.push_back(std::move(fresh));
            added = raw;
            try {
                if (failThreadStarts_.load() > 0) {
                    failThreadStarts_.fetch_sub(1);
                    throw std::system_error(
                        std::make_error_code(std::errc::resource_unavailable_try_again));
                }
                // The lock is held until the record is complete, so the thread
                // cannot finish before its handle is stored.
                raw->thread = std::thread(&CVexaCommunicatorServer::ListenerThread, this, raw);
            } catch (const std::exception& e) {
                connections_.pop_back();
                added = nullptr;
                platform::ReportDiagnostic("### No thread for pipe " + pipeName_ + ": " + e.what());
                return;
            }
            raw->threadId = raw->thread.get_id();
            started = true;
        },
        [&] {
            started = false;
            if (!added)
                return;
            // Never leave a record behind that no thread will remove: the list
            // could then never empty.
            if (!held.owns_lock())
                held.lock();
            if (added->thread.joinable()) {
                added->threadId = added->thread.get_id();
                return;
            }
            connections_.remove_if([&](const auto& c) { return c.get() == added; });
        });
    return started;
}

void CVexaCommunicatorServer::ListenerThread(PipeConnection* connection) {
    // Owned by this frame, not by the guarded body: a fault releases the lock
    // and closes an accepted client that was not handed to the record yet.
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    platform::LocalSocket client;
    bool accepted = false;
    bool handedOn = false;
    bool succeeded = false;  // a successor listener runs
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::ListenerThread"},
        [&] {
            for (;;) {
                held.lock();
                platform::LocalListener* listener = listener_.get();
                held.unlock();
                auto result = listener ? listener->Accept(&client)
                                       : platform::LocalListener::AcceptResult::Error;
                if (result == platform::LocalListener::AcceptResult::Error) {
                    platform::ReportDiagnostic("### Failed to wait for clients on pipe " +
                                               pipeName_);
                }
                accepted = result == platform::LocalListener::AcceptResult::Accepted;
                KORVANE_FAULT_POINT("ListenerThread");
                if (!accepted)
                    break;
                const bool single = singleConnection_;
                held.lock();
                if (!single)
                    MakeRoomLocked(held);
                const bool stop = stopping_;
                held.unlock();
                if (stop)
                    break;
                // Nobody may be left listening: without a successor this
                // thread turns the client away and goes on accepting.
                if (!single && !StartServer()) {
                    platform::ReportDiagnostic("### Pipe " + pipeName_ +
                                               ": a client was turned away (no thread for it)");
                    client.Close();
                    accepted = false;
                    continue;
                }
                succeeded = !single;
                bool serve = false;
                held.lock();
                connection->accepting = false;
                // Checked under the lock: StopServer shuts down every socket it
                // finds in the list, so a client stored here is never missed.
                if (!stopping_) {
                    connection->socket = std::move(client);
                    connection->lastActive = std::chrono::steady_clock::now();
                    serve = true;
                }
                held.unlock();
                if (serve) {
                    handedOn = true;
                    ServeClient(connection, held);
                }
                break;
            }
        },
        [&] {
            if (!held.owns_lock())
                held.lock();
            connection->accepting = false;
            connection->busy = false;
            held.unlock();
            // A fault between taking a client and starting the next listener
            // would leave nobody listening. A fault while waiting is not
            // retried: a defect there would fault again at once.
            if (accepted && !handedOn && !succeeded && !singleConnection_)
                StartServer();
        });
    if (held.owns_lock())
        held.unlock();
    // The record and this thread's handle go here; nothing after this may
    // touch the server.
    OnConnectionEnd(connection);
}

void CVexaCommunicatorServer::MakeRoomLocked(std::unique_lock<std::mutex>& held) {
    for (;;) {
        // This thread's record stays; its successor is the one that must fit.
        if (stopping_ || connections_.size() + 1 <= connectionLimit_) {
            waitingReported_ = false;
            return;
        }
        bool leaving = false;
        for (const auto& c : connections_)
            leaving = leaving || c->evicted;
        if (!leaving && !EvictIdleLocked() && !waitingReported_) {
            waitingReported_ = true;
            platform::ReportDiagnostic("### Pipe " + pipeName_ + ": " +
                                       std::to_string(connectionLimit_) +
                                       " connections at work; new clients wait");
        }
        connectionEndedCv_.wait(held);
    }
}

bool CVexaCommunicatorServer::EvictIdleLocked() {
    // Idle: waiting for its next record with nothing received. Connections
    // that were served already go first; a client that has never sent
    // anything goes only when no served one is idle.
    PipeConnection* oldest = nullptr;
    for (const auto& c : connections_) {
        if (c->accepting || c->busy || c->evicted || !c->socket.IsOpen() ||
            c->socket.PendingBytes() != 0)
            continue;
        const bool better = !oldest || (c->served && !oldest->served) ||
                            (c->served == oldest->served && c->lastActive < oldest->lastActive);
        if (better)
            oldest = c.get();
    }
    if (!oldest)
        return false;
    oldest->evicted = true;
    oldest->socket.Shutdown();
    ++evicted_;
    // Once, then every hundredth: a flood must not flood the log as well.
    if (evicted_ == 1 || evicted_ % 100 == 0) {
        platform::ReportDiagnostic("### Pipe " + pipeName_ + ": " +
                                   std::to_string(connectionLimit_) +
                                   " connections at once; the longest idle client was closed (" +
                                   std::to_string(evicted_) + " so far)");
    }
    return true;
}

void CVexaCommunicatorServer::ServeClient(PipeConnection* connection,
                                          std::unique_lock<std::mutex>& held) {
    // A record that stops half-way holds its thread this long at most.
    connection->socket.SetReceiveTimeout(kRecordStallMs);
    for (;;) {
        // Idle (and so open to being closed for room) only while nothing has
        // arrived; from the first byte on the record is read and handled.
        const bool readable = connection->socket.WaitReadable();
        held.lock();
        connection->busy = readable && !connection->evicted;
        held.unlock();
        PipeMessage record;
        auto result = readable ? connection->socket.ReceiveAll(record.Data(), messageSize_)
                               : platform::LocalSocket::ReceiveResult::Error;
        if (result == platform::LocalSocket::ReceiveResult::Complete) {
            if (stopping_)
                return;
            OnDataReceived(&record);
            held.lock();
            connection->busy = false;
            connection->served = true;
            connection->lastActive = std::chrono::steady_clock::now();
            held.unlock();
            // A listener waiting for room may close this one now.
            connectionEndedCv_.notify_all();
            continue;
        }
        // A record cut short by the client's going is dropped, not delivered.
        if (stopping_)
            return;
        if (connection->notifyOnDisconnect &&
            result == platform::LocalSocket::ReceiveResult::Closed) {
            OnDataReceived(nullptr);
        }
        return;
    }
}

void CVexaCommunicatorServer::OnConnectionEnd(PipeConnection* connection) {
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    const auto removeRecord = [&] {
        if (!held.owns_lock())
            held.lock();
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (it->get() != connection)
                continue;
            if ((*it)->thread.joinable())
                finished_.push_back(std::move((*it)->thread));
            connections_.erase(it);
            break;
        }
        connectionEndedCv_.notify_all();
        if ((stopping_ && connections_.empty()) || singleConnection_)
            SignalAllStoppedLocked();
    };
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::OnConnectionEnd"},
        [&] {
            KORVANE_FAULT_POINT("OnConnectionEnd");
            removeRecord();
        },
        [&] {
            // A record left in the list would keep the server from ever being
            // destroyed, so the removal is tried once more.
            support::RunLogged(support::Trap::Faults,
                               {"### Exception in CVexaCommunicatorServer::OnConnectionEnd"},
                               removeRecord, [] {});
        });
}

bool CVexaCommunicatorServer::SendResponse(const PipeMessage& record) {
    bool sent = false;
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    PipeConnection* connection = nullptr;
    bool writing = false;
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::SendResponse"},
        [&] {
            held.lock();
            const auto self = std::this_thread::get_id();
            for (auto& c : connections_) {
                if (c->threadId == self && c->socket.IsOpen()) {
                    connection = c.get();
                    break;
                }
            }
            held.unlock();
            // Only the calling thread ends its own connection, so the record
            // stays valid while it writes; the list lock is not held across
            // the write so a client that does not read cannot block the whole
            // server.
            if (!connection)
                return;
            KORVANE_FAULT_POINT("SendResponse");
            writing = true;
            sent = connection->socket.SendAll(record.Data(), messageSize_);
        },
        [&] {
            sent = false;
            // A record cut off half-way would leave the client out of step:
            // end the connection (its thread sees the read fail).
            if (writing && connection)
                connection->socket.Shutdown();
        });
    return sent;
}

bool CVexaCommunicatorServer::StopServer() {
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::StopServer"},
        [&] {
            stopping_ = true;
            held.lock();
            KORVANE_FAULT_POINT("StopServer");
            if (listener_)
                listener_->Wake();
            // Wake connections blocked in a read: their clients may never hang up.
            for (auto& connection : connections_)
                connection->socket.Shutdown();
            connectionEndedCv_.notify_all();  // a listener waiting for room
            if (connections_.empty())
                SignalAllStoppedLocked();
            allStoppedCv_.wait_for(held, kStopWait, [this] { return allStopped_; });
            notifyOnDisconnect_ = false;
            bool anyAccepting = false;
            for (auto& connection : connections_)
                anyAccepting = anyAccepting || connection->accepting;
            // Close the socket file so new clients fail at once instead of queueing.
            if (!anyAccepting)
                listener_.reset();
        },
        [] {});
    return true;
}

void CVexaCommunicatorServer::SetConnectionLimit(std::size_t limit) {
    std::lock_guard<std::mutex> guard(lock_);
    connectionLimit_ = std::max<std::size_t>(limit, 2);
}

std::size_t CVexaCommunicatorServer::EvictedCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return evicted_;
}

std::size_t CVexaCommunicatorServer::ConnectionCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return connections_.size();
}

void CVexaCommunicatorServer::JoinFinishedLocked() {
    // These threads have left the list and only return from here on.
    for (auto& thread : finished_) {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }
    finished_.clear();
}

void CVexaCommunicatorServer::SignalAllStoppedLocked() {
    allStopped_ = true;
    allStoppedCv_.notify_all();
}

}  // namespace ipc
