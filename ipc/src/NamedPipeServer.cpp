#include "ipc/NamedPipeServer.h"

#include <chrono>

#include "platform/Diagnostics.h"
#include "support/Log.h"

namespace ipc {

std::atomic<bool> CVexaCommunicatorServer::stopping_{false};
std::atomic<bool> CVexaCommunicatorServer::singleConnection_{false};

namespace {
constexpr auto kStopWait = std::chrono::milliseconds(5000);
}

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
    try {
        if (callback_)
            callback_(record);
    } catch (...) {
        WriteLog("### Exception in CVexaCommunicatorServer::OnDataReceived");
    }
}

bool CVexaCommunicatorServer::StartServer() {
    try {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return false;
        JoinFinishedLocked();
        if (!listener_) {
            std::string error;
            listener_ = platform::LocalListener::Listen(platform::BarePipeName(pipeName_), &error);
            if (!listener_) {
                platform::ReportDiagnostic("### Failed to serve pipe " + pipeName_ + ": " + error);
                return false;
            }
        }
        auto connection = std::make_unique<PipeConnection>();
        connection->notifyOnDisconnect = notifyOnDisconnect_;
        connection->server = this;
        PipeConnection* raw = connection.get();
        connections_.push_back(std::move(connection));
        try {
            // The lock is held until the record is complete, so the thread
            // cannot finish before its handle is stored.
            raw->thread = std::thread(&CVexaCommunicatorServer::ListenerThread, this, raw);
        } catch (...) {
            connections_.pop_back();
            return false;
        }
        raw->threadId = raw->thread.get_id();
        return true;
    } catch (...) {
        WriteLog("### Exception in CVexaCommunicatorServer::StartServer");
        return false;
    }
}

void CVexaCommunicatorServer::ListenerThread(PipeConnection* connection) {
    try {
        platform::LocalListener* listener = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            listener = listener_.get();
        }
        platform::LocalSocket client;
        auto result =
            listener ? listener->Accept(&client) : platform::LocalListener::AcceptResult::Error;
        if (result == platform::LocalListener::AcceptResult::Error) {
            platform::ReportDiagnostic("### Failed to wait for clients on pipe " + pipeName_);
        }
        bool serve = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            connection->accepting = false;
            // Checked under the lock: StopServer shuts down every socket it
            // finds in the list, so a client stored here is never missed.
            if (result == platform::LocalListener::AcceptResult::Accepted && !stopping_) {
                connection->socket = std::move(client);
                serve = true;
            }
        }
        if (serve) {
            if (!singleConnection_)
                StartServer();
            ServeClient(connection);
        }
    } catch (...) {
        WriteLog("### Exception in CVexaCommunicatorServer::ListenerThread");
    }
    // The record and this thread's handle go here; nothing after this may
    // touch the server.
    OnConnectionEnd(connection);
}

void CVexaCommunicatorServer::ServeClient(PipeConnection* connection) {
    for (;;) {
        PipeMessage record;
        auto result = connection->socket.ReceiveAll(record.Data(), messageSize_);
        if (result == platform::LocalSocket::ReceiveResult::Complete) {
            if (stopping_)
                return;
            OnDataReceived(&record);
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
    try {
        std::lock_guard<std::mutex> guard(lock_);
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
    } catch (...) {
        WriteLog("### Exception in CVexaCommunicatorServer::OnConnectionEnd");
    }
}

bool CVexaCommunicatorServer::SendResponse(const PipeMessage& record) {
    try {
        PipeConnection* connection = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto self = std::this_thread::get_id();
            for (auto& c : connections_) {
                if (c->threadId == self && c->socket.IsOpen()) {
                    connection = c.get();
                    break;
                }
            }
        }
        // Only the calling thread ends its own connection, so the record stays
        // valid while it writes; the list lock is not held across the write so
        // a client that does not read cannot block the whole server.
        if (!connection)
            return false;
        return connection->socket.SendAll(record.Data(), messageSize_);
    } catch (...) {
        WriteLog("### Exception in CVexaCommunicatorServer::SendResponse");
        return false;
    }
}

bool CVexaCommunicatorServer::StopServer() {
    try {
        stopping_ = true;
        std::unique_lock<std::mutex> guard(lock_);
        if (listener_)
            listener_->Wake();
        // Wake connections blocked in a read: their clients may never hang up.
        for (auto& connection : connections_)
            connection->socket.Shutdown();
        if (connections_.empty())
            SignalAllStoppedLocked();
        allStoppedCv_.wait_for(guard, kStopWait, [this] { return allStopped_; });
        notifyOnDisconnect_ = false;
        bool anyAccepting = false;
        for (auto& connection : connections_)
            anyAccepting = anyAccepting || connection->accepting;
        // Close the socket file so new clients fail at once instead of queueing.
        if (!anyAccepting)
            listener_.reset();
    } catch (...) {
        WriteLog("### Exception in CVexaCommunicatorServer::StopServer");
    }
    return true;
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
