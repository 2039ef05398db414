#pragma once
// Local stand-in for named pipes: a Unix domain stream socket DIR/NAME, where
// DIR is KORVANE_PIPE_DIR, else $XDG_RUNTIME_DIR/korvane, else
// /tmp/korvane-<uid>. DIR is created with mode 0700. Both ends check the peer's
// credentials: only root and the same user are served.
//
// Without either variable the folder is chosen per process: /tmp/korvane-<uid>
// when it is ours, else the private ~/.korvane/pipes-<host>. Another user can
// take or free the /tmp name at any time, so processes started at different
// moments may choose differently: clients look in both folders (a live server
// in the private one first) and a server refuses a name already served in
// either.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIdentity.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

namespace platform {

// The pipe folder as the environment names it; nothing is created.
std::string PipeFolderPath();

// The pipe folder, created (0700, missing parents too) when absent. An existing
// folder must be a directory owned by the effective user and not writable by
// group or others. Empty on failure; *error (when given) tells why.
std::string EnsurePipeFolder(std::string* error = nullptr);

// Every folder where this user's pipes and locks may be: the folder the
// environment names; else the private fallback when it exists and is safe,
// then EnsurePipeFolder's choice (created when missing) when that differs.
// Empty when none can be used.
std::vector<std::string> PipeFolders(std::string* error = nullptr);

// "\\\\.\\pipe\\NAME" -> "NAME"; any other text is returned unchanged.
std::string BarePipeName(std::string_view name);

// DIR/NAME for a bare pipe name (the pipe folder is created when missing).
// Empty on failure: no usable folder, or a name that is empty or holds '/'.
std::string PipeSocketPath(std::string_view bareName, std::string* error = nullptr);

// A wake-up that stays set until Reset (an eventfd): one thread signals it,
// another waits on it beside a socket (LocalSocket::ReceiveAll).
class WakeEvent {
  public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Signal();
    void Reset();
    bool IsSignalled() const;
    // False when the system could not make one.
    bool IsOpen() const { return fd_.IsOpen(); }
    NativeHandle Descriptor() const { return fd_.Get(); }

  private:
    UniqueFd fd_;
};

// A connected local stream socket (RAII).
class LocalSocket {
  public:
    LocalSocket() = default;
    explicit LocalSocket(NativeHandle fd) : fd_(fd) {}
    LocalSocket(LocalSocket&& other) noexcept = default;
    LocalSocket& operator=(LocalSocket&& other) noexcept = default;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    // Connects to the socket at `path` and checks the server's credentials.
    // On failure the result is closed and *error (when given) says why
    // (AccessDenied for a server of another user).
    static LocalSocket ConnectPath(const std::string& path, SystemError* error = nullptr);
    // Connects to the pipe of this bare name: in each of PipeFolders() in
    // turn, the first live server. *error: the last attempt's.
    static LocalSocket Connect(std::string_view bareName, SystemError* error = nullptr);

    bool IsOpen() const { return fd_.IsOpen(); }
    NativeHandle Descriptor() const { return fd_.Get(); }

    // Writes all bytes (looping over short writes and EINTR); never raises SIGPIPE.
    bool SendAll(const void* data, std::size_t size);
    // The same, given at most `milliseconds` in all: false as well when the
    // peer does not take the bytes in time (part of them may have gone).
    bool SendAllWithin(const void* data, std::size_t size, unsigned milliseconds);

    enum class ReceiveResult { Complete, Closed, Error, Woken };
    // Reads exactly `size` bytes. Closed: the peer ended the stream first
    // (*received tells how many bytes came before that). With `wake`, a
    // signalled wake-up ends the wait (Woken) before the record is complete;
    // the bytes read so far are lost to the stream.
    ReceiveResult ReceiveAll(void* data, std::size_t size, std::size_t* received = nullptr,
                             const WakeEvent* wake = nullptr);

    enum class TryResult { Data, Nothing, Closed, Error };
    // Reads what has arrived, at most `size` bytes, without waiting: Data
    // (*received > 0), Nothing yet, Closed (the peer ended the stream) or Error.
    TryResult ReceiveAvailable(void* data, std::size_t size, std::size_t* received);
    // Bytes received and not read yet (0 when it cannot be told).
    std::size_t PendingBytes() const;

    // Whether the peer may be served: the same user or the administrator.
    bool PeerAllowed() const;

    // Ends both directions; a read blocked in another thread returns at once.
    // The descriptor stays open until Close() or destruction.
    void Shutdown();
    void Close();

  private:
    UniqueFd fd_;
};

// A listening socket DIR/NAME with a wake-up for stopping. Several threads may
// wait in Accept at the same time; Wake releases all of them for good.
class LocalListener {
  public:
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Binds and listens in EnsurePipeFolder's folder. A socket file left by a
    // server that is gone is replaced; a live server on the same name, there
    // or in another of PipeFolders(), makes this fail (the name is in use).
    static std::unique_ptr<LocalListener> Listen(std::string_view bareName,
                                                 std::string* error = nullptr);

    enum class AcceptResult { Accepted, Woken, Error };
    // Waits for a client whose credentials are allowed (others are closed
    // unserved and the wait goes on), or for Wake().
    AcceptResult Accept(LocalSocket* client);
    void Wake();
    bool IsWoken() const;

    enum class TryAcceptResult { Accepted, Nothing, NoDescriptors, Error };
    // Takes a waiting client whose credentials are allowed, without waiting
    // (others are closed unserved). NoDescriptors: the process has no room
    // for another descriptor; the client stays queued.
    TryAcceptResult TryAccept(LocalSocket* client);

    const std::string& SocketPath() const { return path_; }

  private:
    friend class ReadableWait;
    LocalListener() = default;
    UniqueFd fd_;
    WakeEvent wake_;  // set for good by Wake()
    std::string path_;
    FileId socketId_;  // the socket file this listener made
};

// Waits until one of several pipe ends can be read (a client is waiting, for a
// listener), or a wake-up is signalled, or a time limit passes. Filled afresh
// for each wait.
class ReadableWait {
  public:
    void Clear();
    // Each gives the entry's index for Ready.
    std::size_t Add(const LocalSocket& socket);
    std::size_t Add(const LocalListener& listener);
    std::size_t Add(const WakeEvent& wake);
    // limitMs < 0: no limit. False when the wait itself fails.
    bool Wait(int limitMs);
    // Readable, ended or failed: a read or accept will not block.
    bool Ready(std::size_t index) const;

  private:
    std::vector<NativeHandle> descriptors_;
    std::vector<bool> ready_;
};

}  // namespace platform
