#include "ipc/NamedPipeServer.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/Diagnostics.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace ipc {

std::atomic<bool> CVexaCommunicatorServer::stopping_{false};
std::atomic<bool> CVexaCommunicatorServer::singleConnection_{false};
std::atomic<int> CVexaCommunicatorServer::failThreadStarts_{0};

// A worker thread and the connection it serves (none while free).
struct PipeWorker {
    std::thread thread;
    std::thread::id id;
    PipeConnection* connection = nullptr;
    // Told to end without the whole server ending (a start that failed).
    bool quit = false;
};

namespace {
constexpr auto kStopWait = std::chrono::milliseconds(5000);
// Clients taken per round, so that reading is never starved by a flood.
constexpr int kAcceptsPerRound = 32;
// After the process ran out of descriptors and nothing could be closed.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Rounds of the listening thread that faulted one after the other before it
// gives up (a defect there would fault again at once).
constexpr int kFaultsBeforeGivingUp = 3;

// Once, then every hundredth: a flood must not flood the log as well.
bool WorthReporting(std::size_t count) {
    return count == 1 || count % 100 == 0;
}
}  // namespace

// What the listening thread keeps from one round to the next. It lives in the
// thread's own frame, so a fault inside a round releases nothing it holds: the
// round's failure path closes the client and ends the connections.
struct ListenRound {
    platform::ReadableWait wait;
    std::vector<std::pair<PipeConnection*, std::size_t>> polled;
    std::vector<PipeConnection*> ended;
    platform::LocalSocket client;
    std::chrono::steady_clock::time_point acceptPausedUntil{};
};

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
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            StopThreadsLocked();
            threads.push_back(std::move(listenerThread_));
            for (auto& worker : workers_)
                threads.push_back(std::move(worker->thread));
        }
        for (auto& thread : threads) {
            if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
                thread.join();
        }
        std::lock_guard<std::mutex> guard(lock_);
        connections_.clear();
        workers_.clear();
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

bool CVexaCommunicatorServer::MakeThread(std::thread* thread, const std::function<void()>& body) {
    try {
        if (failThreadStarts_.load() > 0) {
            failThreadStarts_.fetch_sub(1);
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        *thread = std::thread(body);
        return true;
    } catch (const std::exception& e) {
        platform::ReportDiagnostic("### No thread for pipe " + pipeName_ + ": " + e.what());
        return false;
    }
}

bool CVexaCommunicatorServer::StartServer() {
    bool started = false;
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    // Threads of a start that failed half-way: ended outside the lock.
    std::vector<std::unique_ptr<PipeWorker>> abandoned;
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::StartServer"},
        [&] {
            held.lock();
            if (ending_ || stopping_)
                return;
            if (started_) {
                started = listening_;
                return;
            }
            KORVANE_FAULT_POINT("StartServer");
            std::string error;
            listener_ = platform::LocalListener::Listen(platform::BarePipeName(pipeName_), &error);
            if (!listener_) {
                platform::ReportDiagnostic("### Failed to serve pipe " + pipeName_ + ": " + error);
                return;
            }
            // All threads are made now: later, a system out of threads or
            // address space could not keep a request from its answer.
            for (std::size_t i = 0; i < workerTarget_; ++i) {
                auto worker = std::make_unique<PipeWorker>();
                PipeWorker* raw = worker.get();
                if (!MakeThread(&worker->thread, [this, raw] { WorkerThread(raw); }))
                    continue;
                worker->id = worker->thread.get_id();
                workers_.push_back(std::move(worker));
            }
            if (!workers_.empty() && workers_.size() < workerTarget_) {
                platform::ReportDiagnostic(
                    "### Pipe " + pipeName_ + ": only " + std::to_string(workers_.size()) + " of " +
                    std::to_string(workerTarget_) + " worker threads could be made");
            }
            listening_ = accepting_ = !workers_.empty();
            if (!listening_ || !MakeThread(&listenerThread_, [this] { ListenerThread(); })) {
                listening_ = accepting_ = false;
                for (auto& worker : workers_)
                    worker->quit = true;
                abandoned = std::move(workers_);
                workers_.clear();
                listener_.reset();
                return;
            }
            started_ = true;
            started = true;
        },
        [&] {
            started = false;
            if (!held.owns_lock())
                held.lock();
            // Nothing of a start that faulted stays: it may be tried again.
            if (!started_) {
                for (auto& worker : workers_)
                    worker->quit = true;
                for (auto& worker : workers_)
                    abandoned.push_back(std::move(worker));
                workers_.clear();
                listener_.reset();
                listening_ = accepting_ = false;
            }
        });
    if (held.owns_lock())
        held.unlock();
    if (!abandoned.empty()) {
        workCv_.notify_all();
        for (auto& worker : abandoned)
            worker->thread.join();
    }
    return started;
}

// ------------------------------------------------------------ listening thread

void CVexaCommunicatorServer::ListenerThread() {
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    ListenRound round;
    int faultsInARow = 0;
    for (;;) {
        bool goOn = true;
        const bool completed = support::RunLogged(
            support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::ListenerThread"},
            [&] { goOn = ListenOnce(round, held); },
            [&] {
                if (held.owns_lock())
                    held.unlock();
                round.client.Close();
                // Connections a faulted round had closed still leave.
                EndConnections(round.ended);
                round.ended.clear();
            });
        faultsInARow = completed ? 0 : faultsInARow + 1;
        if (!goOn || faultsInARow >= kFaultsBeforeGivingUp)
            break;
    }
    if (faultsInARow >= kFaultsBeforeGivingUp)
        platform::ReportDiagnostic("### Pipe " + pipeName_ + ": no longer served after faults");

    // Nobody reads any more: every connection not inside a callback ends now
    // (those inside one end when it returns), and the socket file goes.
    std::vector<PipeConnection*> ended;
    {
        std::lock_guard<std::mutex> guard(lock_);
        listening_ = accepting_ = false;
        for (auto& c : connections_) {
            // One closing without a worker is being ended by the worker it had.
            if (!c->inCallback && !(c->closing && !c->worker))
                CloseLocked(c.get(), ended);
        }
        listener_.reset();
    }
    EndConnections(ended);
    std::lock_guard<std::mutex> guard(lock_);
    if (ending_ && AllEndedLocked())
        SignalAllStoppedLocked();
}

bool CVexaCommunicatorServer::ListenOnce(ListenRound& round, std::unique_lock<std::mutex>& held) {
    const auto now = Clock::now();
    held.lock();
    if (ending_) {
        held.unlock();
        return false;
    }
    round.wait.Clear();
    round.polled.clear();
    const std::size_t wakeIndex = round.wait.Add(wake_);
    std::size_t listenerIndex = SIZE_MAX;
    int limitMs = -1;
    bool idle = false;
    if (accepting_ && listener_) {
        // Full with nothing to close: new clients wait in the socket's queue
        // until a connection ends or a callback returns (both wake this).
        const bool room = HeldLocked() + 2 <= connectionLimit_ ||
                          EvictionCandidateLocked(&idle, nullptr) != nullptr;
        if (room && now >= round.acceptPausedUntil)
            listenerIndex = round.wait.Add(*listener_);
        else if (room)
            limitMs = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(round.acceptPausedUntil - now)
                    .count());
    }
    for (auto& c : connections_) {
        if (c->pending != PipeConnection::Event::None || c->inCallback || c->closing)
            continue;
        round.polled.emplace_back(c.get(), round.wait.Add(c->socket));
        if (c->received == 0)
            continue;
        // A record's time runs from its first byte, whatever comes after.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(c->recordStarted + recordTimeLimit_ - now)
                .count();
        const int leftMs = static_cast<int>(std::max<long long>(left, 0));
        limitMs = limitMs < 0 ? leftMs : std::min(limitMs, leftMs);
    }
    held.unlock();

    if (!round.wait.Wait(limitMs))
        platform::ReportDiagnostic("### Failed to wait for clients on pipe " + pipeName_);

    held.lock();
    if (ending_) {
        held.unlock();
        return false;
    }
    if (round.wait.Ready(wakeIndex))
        wake_.Reset();
    for (const auto& [connection, index] : round.polled) {
        // Only this thread closes a connection that it polls.
        if (round.wait.Ready(index) && !connection->closing &&
            connection->pending == PipeConnection::Event::None)
            ReadLocked(connection, round.ended);
    }
    CloseSlowLocked(round.ended);
    if (round.wait.Ready(listenerIndex))
        AcceptClientsLocked(round);
    DispatchLocked(round.ended);
    held.unlock();
    EndConnections(round.ended);
    round.ended.clear();
    return true;
}

void CVexaCommunicatorServer::AcceptClientsLocked(ListenRound& round) {
    bool idle = false;
    for (int i = 0; i < kAcceptsPerRound && accepting_ && listener_; ++i) {
        // Full, and nothing that could be closed for a fresh client: it waits
        // in the socket's queue.
        if (HeldLocked() + 2 > connectionLimit_ && !EvictionCandidateLocked(&idle, nullptr)) {
            if (!waitingReported_) {
                waitingReported_ = true;
                platform::ReportDiagnostic("### Pipe " + pipeName_ + ": " +
                                           std::to_string(connectionLimit_) +
                                           " connections at work; new clients wait");
            }
            return;
        }
        const auto result = listener_->TryAccept(&round.client);
        if (result == platform::LocalListener::TryAcceptResult::Nothing)
            return;
        if (result == platform::LocalListener::TryAcceptResult::Error) {
            platform::ReportDiagnostic("### Failed to wait for clients on pipe " + pipeName_);
            round.acceptPausedUntil = Clock::now() + kAcceptPause;
            return;
        }
        if (result == platform::LocalListener::TryAcceptResult::NoDescriptors) {
            if (!descriptorsReported_) {
                descriptorsReported_ = true;
                platform::ReportDiagnostic("### Pipe " + pipeName_ +
                                           ": out of descriptors; clients wait");
            }
            // The client stays queued; a closed connection gives it room.
            if (!EvictForClientLocked(round.ended, nullptr))
                round.acceptPausedUntil = Clock::now() + kAcceptPause;
            return;
        }
        KORVANE_FAULT_POINT("ListenerThread");
        auto connection = std::make_unique<PipeConnection>();
        connection->notifyOnDisconnect = notifyOnDisconnect_;
        connection->server = this;
        connection->socket = std::move(round.client);
        connection->lastActive = Clock::now();
        PipeConnection* fresh = connection.get();
        connections_.push_back(std::move(connection));
        descriptorsReported_ = false;
        // The fresh client always stays: room is made by closing another.
        if (HeldLocked() + 1 > connectionLimit_)
            EvictForClientLocked(round.ended, fresh);
        if (singleConnection_) {
            accepting_ = false;
            return;
        }
    }
}

void CVexaCommunicatorServer::ReadLocked(PipeConnection* c, std::vector<PipeConnection*>& ended) {
    for (;;) {
        std::size_t got = 0;
        const auto result = c->socket.ReceiveAvailable(c->record.Data() + c->received,
                                                       messageSize_ - c->received, &got);
        if (result == platform::LocalSocket::TryResult::Nothing)
            return;
        if (result != platform::LocalSocket::TryResult::Data) {
            ConnectionLostLocked(c, ended);
            return;
        }
        const auto now = Clock::now();
        if (c->received == 0)
            c->recordStarted = now;
        c->received += got;
        c->lastActive = now;
        if (c->received == messageSize_) {
            // One record at a time: the next is read once this one is handled.
            c->received = 0;
            c->pending = PipeConnection::Event::Record;
            return;
        }
    }
}

void CVexaCommunicatorServer::ConnectionLostLocked(PipeConnection* c,
                                                   std::vector<PipeConnection*>& ended) {
    // A record cut short is dropped, not delivered.
    c->received = 0;
    c->closing = true;
    c->socket.Shutdown();
    // The notice goes out on the connection's own thread: a client that never
    // sent a record has none and gets none. Closing a served connection for
    // room or for a slow record ends it for its peer as well: noticed too.
    const bool notify = !ending_ && notifyOnDisconnect_ && c->notifyOnDisconnect && c->worker;
    if (notify)
        c->pending = PipeConnection::Event::End;
    else
        CloseLocked(c, ended);
}

void CVexaCommunicatorServer::CloseSlowLocked(std::vector<PipeConnection*>& ended) {
    const auto now = Clock::now();
    for (auto& c : connections_) {
        if (c->closing || c->inCallback || c->pending != PipeConnection::Event::None ||
            c->received == 0 || now - c->recordStarted < recordTimeLimit_)
            continue;
        ++slowClosed_;
        if (WorthReporting(slowClosed_)) {
            platform::ReportDiagnostic(
                "### Pipe " + pipeName_ + ": a record was not complete within " +
                std::to_string(recordTimeLimit_.count()) + " ms of its first byte; the client " +
                "was closed (" + std::to_string(slowClosed_) + " so far)");
        }
        ConnectionLostLocked(c.get(), ended);
    }
}

PipeConnection* CVexaCommunicatorServer::EvictionCandidateLocked(bool* idle,
                                                                 const PipeConnection* keep) {
    // Idle first (nothing received, nothing pending; served ones before ones
    // that never sent anything, which may be about to), longest idle first;
    // else the record that has been arriving longest.
    PipeConnection* idlest = nullptr;
    PipeConnection* slowest = nullptr;
    for (auto& c : connections_) {
        if (c.get() == keep || c->closing || c->inCallback ||
            c->pending != PipeConnection::Event::None)
            continue;
        if (c->received == 0 && c->socket.PendingBytes() == 0) {
            if (!idlest || (c->served && !idlest->served) ||
                (c->served == idlest->served && c->lastActive < idlest->lastActive))
                idlest = c.get();
        } else if (c->received > 0 && (!slowest || c->recordStarted < slowest->recordStarted)) {
            slowest = c.get();
        }
    }
    *idle = idlest != nullptr;
    return idlest ? idlest : slowest;
}

bool CVexaCommunicatorServer::EvictForClientLocked(std::vector<PipeConnection*>& ended,
                                                   const PipeConnection* keep) {
    bool idle = false;
    PipeConnection* chosen = EvictionCandidateLocked(&idle, keep);
    if (!chosen)
        return false;
    ++evicted_;
    if (WorthReporting(evicted_)) {
        platform::ReportDiagnostic("### Pipe " + pipeName_ + ": " +
                                   std::to_string(connectionLimit_) + " connections at once; the " +
                                   (idle ? "longest idle" : "slowest") + " client was closed (" +
                                   std::to_string(evicted_) + " so far)");
    }
    ConnectionLostLocked(chosen, ended);
    return true;
}

void CVexaCommunicatorServer::DispatchLocked(std::vector<PipeConnection*>& ended) {
    bool waiting = false;
    for (auto& c : connections_) {
        if (c->pending == PipeConnection::Event::None || c->inCallback || c->worker)
            continue;
        PipeWorker* free = nullptr;
        for (auto& w : workers_) {
            if (!w->connection) {
                free = w.get();
                break;
            }
        }
        if (!free && FreeWorkerLocked(ended)) {
            for (auto& w : workers_) {
                if (!w->connection) {
                    free = w.get();
                    break;
                }
            }
        }
        if (!free) {
            waiting = true;
            break;  // in order: later records wait as well
        }
        free->connection = c.get();
        c->worker = free;
        c->threadId = free->id;
    }
    if (waiting && !waitingReported_) {
        waitingReported_ = true;
        platform::ReportDiagnostic("### Pipe " + pipeName_ + ": " +
                                   std::to_string(workers_.size()) +
                                   " connections at work; new clients wait");
    } else if (!waiting) {
        waitingReported_ = false;
    }
    workCv_.notify_all();
}

bool CVexaCommunicatorServer::FreeWorkerLocked(std::vector<PipeConnection*>& ended) {
    // A worker already on its way to being free is waited for.
    PipeConnection* idle = nullptr;
    for (auto& w : workers_) {
        PipeConnection* c = w->connection;
        if (!c || c->closing)
            return false;
        if (c->inCallback || c->pending != PipeConnection::Event::None ||
            c->socket.PendingBytes() != 0)
            continue;
        // A bound connection in the middle of a record is as good as idle.
        if (!idle || c->lastActive < idle->lastActive)
            idle = c;
    }
    if (!idle)
        return false;
    ++evicted_;
    if (WorthReporting(evicted_)) {
        platform::ReportDiagnostic("### Pipe " + pipeName_ + ": " +
                                   std::to_string(workers_.size()) +
                                   " connections at once; the longest idle client was closed (" +
                                   std::to_string(evicted_) + " so far)");
    }
    ConnectionLostLocked(idle, ended);
    return true;
}

void CVexaCommunicatorServer::UnbindLocked(PipeConnection* c) {
    if (c->worker) {
        c->worker->connection = nullptr;
        c->worker = nullptr;
    }
    c->threadId = {};
}

void CVexaCommunicatorServer::CloseLocked(PipeConnection* c, std::vector<PipeConnection*>& ended) {
    c->closing = true;
    c->pending = PipeConnection::Event::None;
    c->socket.Shutdown();
    UnbindLocked(c);
    if (std::find(ended.begin(), ended.end(), c) == ended.end())
        ended.push_back(c);
}

void CVexaCommunicatorServer::EndConnections(const std::vector<PipeConnection*>& ended) {
    for (PipeConnection* c : ended)
        OnConnectionEnd(c);
    if (!ended.empty())
        wake_.Signal();  // room for a client that waits
}

std::size_t CVexaCommunicatorServer::HeldLocked() const {
    // Connections on their way out no longer count.
    std::size_t held = 0;
    for (const auto& c : connections_)
        held += c->closing ? 0 : 1;
    return held;
}

// ------------------------------------------------------------------ workers

void CVexaCommunicatorServer::WorkerThread(PipeWorker* worker) {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        workCv_.wait(held, [&] {
            const PipeConnection* c = worker->connection;
            return ending_ || worker->quit ||
                   (c && c->pending != PipeConnection::Event::None && !c->inCallback);
        });
        if (ending_ || worker->quit)
            return;  // a connection bound here is closed by the listening thread
        PipeConnection* c = worker->connection;
        const auto event = c->pending;
        c->pending = PipeConnection::Event::None;
        c->inCallback = true;
        const PipeMessage record = c->record;
        held.unlock();
        if (event == PipeConnection::Event::Record)
            OnDataReceived(&record);
        else
            OnDataReceived(nullptr);
        held.lock();
        c->inCallback = false;
        if (event == PipeConnection::Event::Record && !ending_ && !c->closing) {
            c->served = true;
            c->lastActive = Clock::now();
            held.unlock();
            wake_.Signal();  // its next record may be read
            held.lock();
            continue;
        }
        // The connection ends here: the notice was given, it was closed while
        // its callback ran, or the server stops.
        c->closing = true;
        c->socket.Shutdown();
        UnbindLocked(c);
        held.unlock();
        OnConnectionEnd(c);
        wake_.Signal();
        held.lock();
    }
}

// ------------------------------------------------------------------ the rest

void CVexaCommunicatorServer::OnConnectionEnd(PipeConnection* connection) {
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    const auto removeRecord = [&] {
        if (!held.owns_lock())
            held.lock();
        connections_.remove_if([&](const auto& c) { return c.get() == connection; });
        if ((ending_ && AllEndedLocked()) || singleConnection_)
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
            // stopped, so the removal is tried once more.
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
                if (c->threadId == self && c->inCallback && c->socket.IsOpen()) {
                    connection = c.get();
                    break;
                }
            }
            const auto limit = static_cast<unsigned>(recordTimeLimit_.count());
            held.unlock();
            // The connection cannot end while its own callback runs, so the
            // record stays valid while it writes; the lock is not held across
            // the write, so a client that does not read holds only its own
            // worker, and that for the time limit at most.
            if (!connection)
                return;
            KORVANE_FAULT_POINT("SendResponse");
            writing = true;
            sent = connection->socket.SendAllWithin(record.Data(), messageSize_, limit);
            // Part of a record may have gone: the client is out of step.
            if (!sent)
                connection->socket.Shutdown();
        },
        [&] {
            sent = false;
            if (held.owns_lock())
                held.unlock();
            // A record cut off half-way would leave the client out of step:
            // end the connection (the listening thread sees it closed).
            if (writing && connection)
                connection->socket.Shutdown();
        });
    return sent;
}

void CVexaCommunicatorServer::StopThreadsLocked() {
    ending_ = true;
    accepting_ = false;
    wake_.Signal();
    // Wake connections whose clients may never hang up; a callback at work
    // goes on until it returns.
    for (auto& c : connections_)
        c->socket.Shutdown();
    workCv_.notify_all();
}

bool CVexaCommunicatorServer::StopServer() {
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CVexaCommunicatorServer::StopServer"},
        [&] {
            stopping_ = true;
            held.lock();
            KORVANE_FAULT_POINT("StopServer");
            StopThreadsLocked();
            if (AllEndedLocked())
                SignalAllStoppedLocked();
            allStoppedCv_.wait_for(held, kStopWait, [this] { return allStopped_; });
            notifyOnDisconnect_ = false;
        },
        [&] {
            if (held.owns_lock())
                held.unlock();
        });
    return true;
}

bool CVexaCommunicatorServer::AllEndedLocked() const {
    return connections_.empty() && !listening_;
}

void CVexaCommunicatorServer::SetConnectionLimit(std::size_t limit) {
    std::lock_guard<std::mutex> guard(lock_);
    connectionLimit_ = std::max<std::size_t>(limit, 2);
}

void CVexaCommunicatorServer::SetWorkerThreads(std::size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    workerTarget_ = std::max<std::size_t>(count, 1);
}

void CVexaCommunicatorServer::SetRecordTimeLimit(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> guard(lock_);
    recordTimeLimit_ = std::max(limit, std::chrono::milliseconds(1));
}

std::size_t CVexaCommunicatorServer::EvictedCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return evicted_ + slowClosed_;
}

std::size_t CVexaCommunicatorServer::WorkerCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return workers_.size();
}

std::size_t CVexaCommunicatorServer::ConnectionCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return (listening_ && accepting_ ? 1 : 0) + connections_.size();
}

void CVexaCommunicatorServer::SignalAllStoppedLocked() {
    allStopped_ = true;
    allStoppedCv_.notify_all();
}

}  // namespace ipc
