#pragma once
// Pipe client: connects on demand and writes or reads whole records. One
// client may be shared by several threads; its operations are serialised so
// records never interleave.
#include <mutex>
#include <string>

#include "ipc/PipeMessage.h"
#include "platform/LocalPipe.h"

namespace ipc {

class CPipeClient {
  public:
    static constexpr unsigned kRetryAttempts = 16;
    static constexpr unsigned kRetryDelayMs = 3000;

    // pipeName: "\\\\.\\pipe\\NAME" or the bare NAME. With retryOnFirstConnect
    // the first connection series makes up to 16 attempts 3000 ms apart.
    CPipeClient(std::string pipeName, bool retryOnFirstConnect);
    ~CPipeClient();
    CPipeClient(const CPipeClient&) = delete;
    CPipeClient& operator=(const CPipeClient&) = delete;

    // True when connected (already or now). After a series with the retry
    // flag set, the flag is cleared whatever the outcome.
    bool Connect();
    // Connects first when needed; a failed write closes the connection.
    bool SendData(const PipeMessage& record);
    // Blocks until a whole record arrives; false when not connected or the
    // read fails.
    bool ReadData(PipeMessage* record);
    enum class ReadOutcome { Received, Closed, Woken, Failed };
    // ReadData that a signalled `wake` ends too (Woken). The server's hanging
    // up is Closed. A wake in the middle of a record closes the connection,
    // so the stream never goes out of step.
    ReadOutcome AwaitData(PipeMessage* record, const platform::WakeEvent& wake);
    void Close();

    bool IsConnected();
    bool RetryOnFirstConnect();
    // Tests: the attempts and the pause of a retry series.
    void SetRetrySchedule(unsigned attempts, unsigned delayMs);

  private:
    bool ConnectLocked();
    // One read of a whole record; `wake` may be null (ReadData).
    ReadOutcome Receive(PipeMessage* record, const platform::WakeEvent* wake);

    std::mutex mutex_;
    platform::LocalSocket socket_;
    std::string pipeName_;
    bool retryOnFirstConnect_;
    unsigned retryAttempts_ = kRetryAttempts;
    unsigned retryDelayMs_ = kRetryDelayMs;
};

}  // namespace ipc
