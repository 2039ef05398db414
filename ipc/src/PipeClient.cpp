/*
 * Keeps one client connection to a local named pipe and moves fixed-size records of
 * kPipeMessageSize bytes over it, with one mutex guarding all state. Connect and SendData open the
 * socket on demand through ConnectLocked, which retries only on the first connection attempt. Each
 * call takes the mutex inside a RunLogged body, and a second lambda reports failure if that body
 * faults. After a fault mid-transfer, DropAfterFault closes the socket, so the next SendData
 * reconnects and starts a fresh record stream.
 */
#include "ipc/PipeClient.h"

#include "platform/Clock.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace ipc {

CPipeClient::CPipeClient(std::string pipeName, bool retryOnFirstConnect)
    : pipeName_(std::move(pipeName)), retryOnFirstConnect_(retryOnFirstConnect) {}

CPipeClient::~CPipeClient() {
    Close();
}

bool CPipeClient::Connect() {
    bool connected = false;
    // The lock is deferred so it is taken inside the guarded body, and the lock object's
    // destructor releases it whether the body completes or faults.
    std::unique_lock<std::mutex> held(mutex_, std::defer_lock);
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CPipeClient::Connect"},
        [&] {
            held.lock();
            connected = ConnectLocked();
        },
        [&] { connected = false; });
    return connected;
}

bool CPipeClient::ConnectLocked() {
    if (socket_.IsOpen())
        return true;
    KORVANE_FAULT_POINT("Connect");
    const std::string name = platform::BarePipeName(pipeName_);
    // With retry on and retryAttempts_ set to 3, up to three connects run with two sleeps of
    // retryDelayMs_ between them; a zero retryAttempts_ still gives one attempt, and once retry is
    // off each call tries just once.
    const unsigned attempts = retryOnFirstConnect_ ? (retryAttempts_ ? retryAttempts_ : 1) : 1;
    for (unsigned attempt = 1; attempt <= attempts; ++attempt) {
        socket_ = platform::LocalSocket::Connect(name);
        if (socket_.IsOpen())
            break;
        if (attempt < attempts)
            platform::SleepMs(retryDelayMs_);
    }
    // The flag is cleared even after a failed attempt, so later reconnects never wait; the early
    // return for an already open socket leaves it set.
    retryOnFirstConnect_ = false;
    return socket_.IsOpen();
}

namespace {
// After a fault in the middle of a record the stream may be out of step:
// drop the connection, so the next send starts on a fresh one.
void DropAfterFault(std::unique_lock<std::mutex>& held, platform::LocalSocket& socket) {
    // The fault may come before the body locked the mutex, so the lock is taken here to keep the
    // close under it.
    if (!held.owns_lock())
        held.lock();
    socket.Close();
}
}  // namespace

bool CPipeClient::SendData(const PipeMessage& record) {
    bool sent = false;
    std::unique_lock<std::mutex> held(mutex_, std::defer_lock);
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CPipeClient::SendData"},
        [&] {
            held.lock();
            if (!ConnectLocked())
                return;
            KORVANE_FAULT_POINT("SendData");
            // A partial send leaves the peer mid-record, so the socket is closed and the next send
            // reconnects.
            if (!socket_.SendAll(record.Data(), kPipeMessageSize)) {
                socket_.Close();
                return;
            }
            sent = true;
        },
        [&] {
            sent = false;
            DropAfterFault(held, socket_);
        });
    return sent;
}

bool CPipeClient::ReadData(PipeMessage* record) {
    return Receive(record, nullptr) == ReadOutcome::Received;
}

CPipeClient::ReadOutcome CPipeClient::AwaitData(PipeMessage* record,
                                                const platform::WakeEvent& wake) {
    return Receive(record, &wake);
}

CPipeClient::ReadOutcome CPipeClient::Receive(PipeMessage* record,
                                              const platform::WakeEvent* wake) {
    ReadOutcome outcome = ReadOutcome::Failed;
    std::unique_lock<std::mutex> held(mutex_, std::defer_lock);
    // The record is read into a local first, so a failed or partial read never overwrites the
    // caller's record.
    PipeMessage incoming;
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CPipeClient::ReadData"},
        [&] {
            held.lock();
            // Reading never connects: with no open socket or a null record, the outcome stays
            // Failed.
            if (!socket_.IsOpen() || !record)
                return;
            KORVANE_FAULT_POINT("ReadData");
            std::size_t got = 0;
            switch (socket_.ReceiveAll(incoming.Data(), kPipeMessageSize, &got, wake)) {
                case platform::LocalSocket::ReceiveResult::Complete:
                    *record = incoming;
                    outcome = ReadOutcome::Received;
                    break;
                case platform::LocalSocket::ReceiveResult::Closed:
                    outcome = ReadOutcome::Closed;
                    break;
                case platform::LocalSocket::ReceiveResult::Woken:
                    // A wake after part of a record has arrived leaves the stream out of step, so
                    // the connection is dropped; a wake with nothing read keeps it.
                    if (got != 0)
                        socket_.Close();
                    outcome = ReadOutcome::Woken;
                    break;
                case platform::LocalSocket::ReceiveResult::Error:
                    break;
            }
        },
        [&] {
            outcome = ReadOutcome::Failed;
            DropAfterFault(held, socket_);
        });
    return outcome;
}

void CPipeClient::Close() {
    std::unique_lock<std::mutex> held(mutex_, std::defer_lock);
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CPipeClient::Close"},
        [&] {
            held.lock();
            KORVANE_FAULT_POINT("Close");
            socket_.Close();
        },
        [] {});
}

bool CPipeClient::IsConnected() {
    std::lock_guard<std::mutex> guard(mutex_);
    return socket_.IsOpen();
}

bool CPipeClient::RetryOnFirstConnect() {
    std::lock_guard<std::mutex> guard(mutex_);
    return retryOnFirstConnect_;
}

// This only affects connects made while the first-connect retry flag is still set.
void CPipeClient::SetRetrySchedule(unsigned attempts, unsigned delayMs) {
    std::lock_guard<std::mutex> guard(mutex_);
    retryAttempts_ = attempts;
    retryDelayMs_ = delayMs;
}

}  // namespace ipc
