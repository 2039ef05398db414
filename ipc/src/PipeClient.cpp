#include "ipc/PipeClient.h"

#include "platform/Clock.h"
#include "support/Log.h"

namespace ipc {

CPipeClient::CPipeClient(std::string pipeName, bool retryOnFirstConnect)
    : pipeName_(std::move(pipeName)), retryOnFirstConnect_(retryOnFirstConnect) {}

CPipeClient::~CPipeClient() {
    Close();
}

bool CPipeClient::Connect() {
    try {
        std::lock_guard<std::mutex> guard(mutex_);
        return ConnectLocked();
    } catch (...) {
        WriteLog("### Exception in CPipeClient::Connect");
        return false;
    }
}

bool CPipeClient::ConnectLocked() {
    if (socket_.IsOpen())
        return true;
    const std::string name = platform::BarePipeName(pipeName_);
    const unsigned attempts = retryOnFirstConnect_ ? (retryAttempts_ ? retryAttempts_ : 1) : 1;
    for (unsigned attempt = 1; attempt <= attempts; ++attempt) {
        socket_ = platform::LocalSocket::Connect(name);
        if (socket_.IsOpen())
            break;
        if (attempt < attempts)
            platform::SleepMs(retryDelayMs_);
    }
    retryOnFirstConnect_ = false;
    return socket_.IsOpen();
}

bool CPipeClient::SendData(const PipeMessage& record) {
    try {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!ConnectLocked())
            return false;
        if (!socket_.SendAll(record.Data(), kPipeMessageSize)) {
            socket_.Close();
            return false;
        }
        return true;
    } catch (...) {
        WriteLog("### Exception in CPipeClient::SendData");
        return false;
    }
}

bool CPipeClient::ReadData(PipeMessage* record) {
    try {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!socket_.IsOpen() || !record)
            return false;
        PipeMessage incoming;
        if (socket_.ReceiveAll(incoming.Data(), kPipeMessageSize) !=
            platform::LocalSocket::ReceiveResult::Complete) {
            return false;
        }
        *record = incoming;
        return true;
    } catch (...) {
        WriteLog("### Exception in CPipeClient::ReadData");
        return false;
    }
}

void CPipeClient::Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    socket_.Close();
}

bool CPipeClient::IsConnected() {
    std::lock_guard<std::mutex> guard(mutex_);
    return socket_.IsOpen();
}

bool CPipeClient::RetryOnFirstConnect() {
    std::lock_guard<std::mutex> guard(mutex_);
    return retryOnFirstConnect_;
}

void CPipeClient::SetRetrySchedule(unsigned attempts, unsigned delayMs) {
    std::lock_guard<std::mutex> guard(mutex_);
    retryAttempts_ = attempts;
    retryDelayMs_ = delayMs;
}

}  // namespace ipc
