/*
 * Local stream sockets for named pipes on POSIX. Socket files go in a per-user folder:
 * KORVANE_PIPE_DIR, then XDG_RUNTIME_DIR/korvane, then a per-uid /tmp folder, or a per-host folder
 * under the home folder when the /tmp one is unusable. Connecting and listening go through that
 * folder, and peers of other users are refused. WakeEvent is an eventfd that Accept, and
 * ReceiveAll when given one, poll beside the socket so another thread can end a blocking wait.
 * ReadableWait gathers descriptors whose Add indices are read back with Ready after Wait.
 */
#include "platform/LocalPipe.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Posix.h"
#include "platform/Diagnostics.h"
#include "platform/Env.h"
#include "platform/PathText.h"

namespace platform {

namespace {

// BarePipeName strips this prefix, so a name given in the Windows form, with this prefix before
// "x", maps to the plain name "x".
constexpr std::string_view kWindowsPipePrefix = "\\\\.\\pipe\\";

// Callers that do not want the text pass a null pointer.
void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// mkdir -p with mode 0700 for every folder it creates.
bool MakeFolders(const std::string& path, int* err) {
    if (path.empty()) {
        *err = ENOENT;
        return false;
    }
    // Starting at 1 skips the leading slash, so "/tmp/a/b" makes "/tmp", "/tmp/a" and "/tmp/a/b"
    // in turn. EEXIST at any level is accepted. Existing folders keep their mode; only new ones
    // get 0700.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *err = errno;
            return false;
        }
    }
    return true;
}

// Runs fn with a socket address for `path`. Paths longer than sun_path are
// reached through the folder's descriptor in /proc/self/fd.
bool WithAddress(const std::string& path, const std::function<bool(const sockaddr_un&)>& fn,
                 int* err) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Fits only with room for the terminating NUL, hence the strict comparison.
    if (path.size() < sizeof(addr.sun_path)) {
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        bool ok = fn(addr);
        if (!ok)
            *err = errno;
        return ok;
    }
    // Too long for sun_path: the folder is opened with O_PATH and the socket is named as
    // /proc/self/fd/N/name. Only the name part must then fit; for example, a folder opened as
    // descriptor 7 gives "/proc/self/fd/7/" plus the name. The descriptor must stay open until fn
    // has returned.
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int dirFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        *err = errno;
        return false;
    }
    std::string shortPath = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    bool ok = false;
    if (shortPath.size() < sizeof(addr.sun_path)) {
        std::memcpy(addr.sun_path, shortPath.c_str(), shortPath.size() + 1);
        ok = fn(addr);
        if (!ok)
            *err = errno;
    } else {
        *err = ENAMETOOLONG;
    }
    close(dirFd);
    // close may overwrite errno, so it is restored from *err for callers that read errno after fn
    // failed.
    if (!ok)
        errno = *err;
    return ok;
}

// connect is retried on EINTR, so an interrupting signal is not taken for a refusal.
bool ConnectFd(int fd, const std::string& path, int* err) {
    return WithAddress(
        path,
        [fd](const sockaddr_un& addr) {
            int rc;
            do {
                rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
            } while (rc != 0 && errno == EINTR);
            return rc == 0;
        },
        err);
}

// Whether a server answers at `path`; *err holds why not (ECONNREFUSED or
// ENOENT: nobody does).
bool LiveServerAt(const std::string& path, int* err) {
    // A throwaway socket: a successful connect means some process is listening. It is closed at
    // once either way.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        *err = errno;
        return false;
    }
    const bool live = ConnectFd(probe, path, err);
    close(probe);
    return live;
}

}  // namespace

namespace {

// One name per effective uid, for example "/tmp/korvane-1000". Another user can create this name
// first, which is why FolderProblem vets it before use.
std::string SharedTmpFolder() {
    return "/tmp/korvane-" + std::to_string(geteuid());
}

std::string HomeFolder() {
    // HOME counts only when absolute; otherwise the password database is asked. A failing lookup,
    // including a too-small buffer, yields an empty result.
    const std::string home = GetEnv("HOME");
    if (!home.empty() && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// Where the pipes go when the shared /tmp name is taken: below the user's own
// home, which no other user can create folders in. Per host, since a home may
// be shared between machines and our sockets and locks are not.
std::string PrivateFallbackFolder() {
    const std::string home = HomeFolder();
    struct stat st {};
    if (home.empty() || stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};  // never made here
    // Reading at most size-1 bytes into a zeroed buffer keeps a truncated host name terminated. A
    // failing or empty name becomes "localhost".
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0')
        std::strcpy(host, "localhost");
    return home + "/.korvane/pipes-" + host;
}

// Why an existing folder must not hold our pipes; empty when it may.
std::string FolderProblem(const std::string& dir) {
    // lstat: a symbolic link planted at our name in a shared /tmp is refused.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        return "it cannot be inspected: " + ErrnoText(errno);
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link, not a folder";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    // Someone else's folder, or one others may write to, could hold a planted socket.
    if (st.st_uid != geteuid())
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    // Group or other write permission would let another user replace or add a socket file.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "it is writable by other users";
    return {};
}

// Creates the folder if needed, then vets it. Returns dir when usable, otherwise an empty string
// with *problem saying why. An existing folder with loose permissions is refused, not tightened.
std::string Prepare(const std::string& dir, std::string* problem) {
    int err = 0;
    if (!MakeFolders(dir, &err)) {
        *problem = "it cannot be created: " + ErrnoText(err);
        return {};
    }
    *problem = FolderProblem(dir);
    return problem->empty() ? dir : std::string();
}

// Strips trailing slashes but keeps a lone "/", so "/run/x//" becomes "/run/x" and later joins
// with "/" do not double it.
std::string Trimmed(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

}  // namespace

// Only computes the path and creates nothing. The environment paths are returned untrimmed and
// unvetted.
std::string PipeFolderPath() {
    std::string dir = GetEnv("KORVANE_PIPE_DIR");
    if (!dir.empty())
        return dir;
    std::string runtime = GetEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        return runtime + "/korvane";
    const std::string shared = SharedTmpFolder();
    struct stat st {};
    // The fallback is chosen only when the /tmp name exists and is unusable. A missing name is
    // still returned, since Prepare can create it.
    if (lstat(shared.c_str(), &st) == 0 && !FolderProblem(shared).empty()) {
        const std::string fallback = PrivateFallbackFolder();
        if (!fallback.empty())
            return fallback;
    }
    return shared;
}

std::string EnsurePipeFolder(std::string* error) {
    // When either variable is set there is no fallback: the named folder works or the call fails.
    const bool named = !GetEnv("KORVANE_PIPE_DIR").empty() || !GetEnv("XDG_RUNTIME_DIR").empty();
    std::string problem;
    if (named) {
        // A folder the user chose is used as it is or not at all.
        const std::string dir = Trimmed(PipeFolderPath());
        if (Prepare(dir, &problem).empty()) {
            SetError(error, "pipe folder " + dir + " cannot be used: " + problem);
            return {};
        }
        return dir;
    }
    // The /tmp folder is tried on every call, so once it is free or fixed, later calls use it
    // again instead of the fallback.
    const std::string shared = SharedTmpFolder();
    if (!Prepare(shared, &problem).empty())
        return shared;
    // Another user may have made our name in /tmp first (or planted a link
    // there): every local pipe of ours would be blocked. Say so once, then
    // use a folder that nobody else can create.
    const std::string fallback = PrivateFallbackFolder();
    // exchange returns the old value, so exactly one call per process, from any thread, prints and
    // records the message.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        const std::string message =
            "the pipe folder " + shared + " cannot be used: " + problem + "; using " +
            (fallback.empty() ? std::string("no other folder (no home folder)") : fallback) +
            " instead (set XDG_RUNTIME_DIR or KORVANE_PIPE_DIR to choose one)";
        std::fprintf(stderr, "Korvane: %s\n", message.c_str());
        std::fflush(stderr);
        ReportDiagnostic("### " + message);
    }
    std::string fallbackProblem;
    // Fails when there is no home folder or the fallback cannot be prepared either; the error
    // names both folders.
    if (fallback.empty() || Prepare(fallback, &fallbackProblem).empty()) {
        SetError(error, "pipe folder " + shared + " cannot be used: " + problem +
                            (fallback.empty() ? std::string()
                                              : "; nor " + fallback + ": " + fallbackProblem));
        return {};
    }
    return fallback;
}

// Lists an existing, acceptable fallback first, then the folder EnsurePipeFolder chooses, once.
// For example, with /tmp free again but a fallback left from earlier, the result is the fallback
// followed by /tmp/korvane-1000. Clients try both, and listeners check the other for a live
// server. The result is empty when nothing is usable; *error is only set by EnsurePipeFolder.
std::vector<std::string> PipeFolders(std::string* error) {
    std::vector<std::string> folders;
    const bool named = !GetEnv("KORVANE_PIPE_DIR").empty() || !GetEnv("XDG_RUNTIME_DIR").empty();
    if (!named) {
        // A fallback that a process started while /tmp was squatted still
        // serves from: found even after the /tmp name has come free again.
        const std::string fallback = PrivateFallbackFolder();
        struct stat st {};
        if (!fallback.empty() && lstat(fallback.c_str(), &st) == 0 &&
            FolderProblem(fallback).empty())
            folders.push_back(fallback);
    }
    const std::string chosen = EnsurePipeFolder(error);
    // At most one element is present here, so comparing with front() is enough to avoid a
    // duplicate.
    if (!chosen.empty() && (folders.empty() || folders.front() != chosen))
        folders.push_back(chosen);
    return folders;
}

// The name must be longer than the prefix, so the prefix alone is returned unchanged.
std::string BarePipeName(std::string_view name) {
    if (name.size() > kWindowsPipePrefix.size() &&
        name.substr(0, kWindowsPipePrefix.size()) == kWindowsPipePrefix) {
        name.remove_prefix(kWindowsPipePrefix.size());
    }
    return std::string(name);
}

namespace {
// Without a slash, and not "." or "..", the name cannot leave the pipe folder.
bool ValidPipeName(std::string_view bareName) {
    return !bareName.empty() && bareName.find('/') == std::string_view::npos && bareName != "." &&
           bareName != "..";
}
}  // namespace

// Creates the pipe folder as a side effect, through EnsurePipeFolder.
std::string PipeSocketPath(std::string_view bareName, std::string* error) {
    if (!ValidPipeName(bareName)) {
        SetError(error, "invalid pipe name");
        return {};
    }
    std::string dir = EnsurePipeFolder(error);
    if (dir.empty())
        return {};
    return dir + "/" + std::string(bareName);
}

namespace {

// Whether a peer with this user id may be served: root or our effective user.
bool PeerUidAllowed(uid_t uid) {
    // Root is accepted besides our own effective user.
    return uid == 0 || uid == geteuid();
}

// The peer's effective user id, or -1 when it cannot be told.
long long PeerUidOf(NativeHandle socket) {
    // SO_PEERCRED reports the peer's credentials. Returns -1 for an invalid handle, a failing call
    // or a short answer, which PeerAllowed treats as refused.
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (socket == NativeHandle::Invalid ||
        getsockopt(Fd(socket), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
        return -1;
    }
    return static_cast<long long>(cred.uid);
}

}  // namespace

// ------------------------------------------------------------------ WakeEvent

WakeEvent::WakeEvent() : fd_(Native(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {}

WakeEvent::~WakeEvent() = default;

// Each write adds 1 to the eventfd counter, so several Signals build up and one Reset read clears
// them all.
void WakeEvent::Signal() {
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = write(Fd(fd_.Get()), &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
}

// The eventfd is non-blocking, so Reset on an unsignalled event returns at once instead of
// waiting.
void WakeEvent::Reset() {
    std::uint64_t value = 0;
    ssize_t n;
    do {
        n = read(Fd(fd_.Get()), &value, sizeof(value));
    } while (n < 0 && errno == EINTR);
}

// A zero timeout only tests the counter and does not consume it; a nonzero counter makes the
// eventfd readable.
bool WakeEvent::IsSignalled() const {
    pollfd fd{Fd(fd_.Get()), POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

// ---------------------------------------------------------------- LocalSocket

LocalSocket LocalSocket::ConnectPath(const std::string& path, SystemError* error) {
    // sock owns fd from the next line on, so every early return closes the descriptor. The peer
    // check comes after connecting: a socket file in our folder served by another user's process
    // fails with EACCES.
    int err = 0;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = Errno(errno);
        return {};
    }
    LocalSocket sock(Native(fd));
    if (!ConnectFd(fd, path, &err)) {
        if (error)
            *error = Errno(err);
        return {};
    }
    if (!sock.PeerAllowed()) {
        ReportDiagnostic("### Local pipe " + path + " is served by another user; not used");
        if (error)
            *error = Errno(EACCES);
        return {};
    }
    return sock;
}

LocalSocket LocalSocket::Connect(std::string_view bareName, SystemError* error) {
    // ENOENT is reported when the name is invalid or no folder is listed. Otherwise err holds the
    // failure from the last folder tried.
    SystemError err = Errno(ENOENT);
    if (!ValidPipeName(bareName)) {
        if (error)
            *error = err;
        return {};
    }
    for (const std::string& folder : PipeFolders()) {
        LocalSocket socket = ConnectPath(folder + "/" + std::string(bareName), &err);
        if (socket.IsOpen())
            return socket;
    }
    if (error)
        *error = err;
    return {};
}

// The deadline covers the whole buffer, and sends never block. On EAGAIN it waits for POLLOUT only
// for the time left. For example, with a 500 ms limit and the peer still full after 480 ms, poll
// waits at most 20 ms. A false result may follow a partial send. MSG_NOSIGNAL turns a vanished
// peer into EPIPE rather than SIGPIPE.
bool LocalSocket::SendAllWithin(const void* data, std::size_t size, unsigned milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = send(Fd(fd_.Get()), p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{Fd(fd_.Get()), POLLOUT, 0};
        // A poll timeout loops back; the next send then meets EAGAIN with no time left and returns
        // false.
        if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// Blocks as long as the socket does; only EINTR is retried.
bool LocalSocket::SendAll(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = send(Fd(fd_.Get()), p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps reading until size bytes arrive. With a wake event, it polls both descriptors and checks
// the event first, so a signalled event wins even when data is waiting; the event is not reset
// here. *received holds the bytes read on every outcome, including Woken, Closed and Error.
LocalSocket::ReceiveResult LocalSocket::ReceiveAll(void* data, std::size_t size,
                                                   std::size_t* received, const WakeEvent* wake) {
    auto* p = static_cast<unsigned char*>(data);
    std::size_t got = 0;
    ReceiveResult result = ReceiveResult::Complete;
    while (got < size) {
        if (wake != nullptr) {
            pollfd fds[2] = {{Fd(wake->Descriptor()), POLLIN, 0}, {Fd(fd_.Get()), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                result = ReceiveResult::Error;
                break;
            }
            if (fds[0].revents != 0) {
                result = ReceiveResult::Woken;
                break;
            }
        }
        ssize_t n = recv(Fd(fd_.Get()), p + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A reset by the peer is its way of going away.
            result = errno == ECONNRESET ? ReceiveResult::Closed : ReceiveResult::Error;
            break;
        }
        if (n == 0) {
            result = ReceiveResult::Closed;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (received)
        *received = got;
    return result;
}

// A single non-blocking recv. With size 0, a zero result cannot tell end of stream from no data,
// so it reports Nothing.
LocalSocket::TryResult LocalSocket::ReceiveAvailable(void* data, std::size_t size,
                                                     std::size_t* received) {
    *received = 0;
    for (;;) {
        const ssize_t n = recv(Fd(fd_.Get()), data, size, MSG_DONTWAIT);
        if (n > 0) {
            *received = static_cast<std::size_t>(n);
            return TryResult::Data;
        }
        if (n == 0)
            return size == 0 ? TryResult::Nothing : TryResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return TryResult::Nothing;
        // A reset by the peer is its way of going away.
        return errno == ECONNRESET ? TryResult::Closed : TryResult::Error;
    }
}

// Yields 0 for a closed socket or a failing ioctl as well as for an empty one.
std::size_t LocalSocket::PendingBytes() const {
    int pending = 0;
    if (!fd_.IsOpen() || ioctl(Fd(fd_.Get()), FIONREAD, &pending) != 0 || pending < 0)
        return 0;
    return static_cast<std::size_t>(pending);
}

bool LocalSocket::PeerAllowed() const {
    long long uid = PeerUidOf(fd_.Get());
    return uid >= 0 && PeerUidAllowed(static_cast<uid_t>(uid));
}

// Ends both directions while the descriptor stays open: the peer sees end of stream, and local
// reads then return 0. Close releases the descriptor itself.
void LocalSocket::Shutdown() {
    if (fd_.IsOpen())
        shutdown(Fd(fd_.Get()), SHUT_RDWR);
}

void LocalSocket::Close() {
    fd_.Reset();
}

// -------------------------------------------------------------- LocalListener

LocalListener::~LocalListener() {
    // The file's device and inode must match socketId_. A file that another listener bound at the
    // same path after ours was removed is left alone.
    if (fd_.IsOpen()) {
        // Remove the socket file only while it is still the one we bound.
        struct stat st {};
        if (!path_.empty() && lstat(path_.c_str(), &st) == 0 &&
            FileId(static_cast<std::uint64_t>(st.st_dev), 0,
                   static_cast<std::uint64_t>(st.st_ino)) == socketId_) {
            unlink(path_.c_str());
        }
    }
}

std::unique_ptr<LocalListener> LocalListener::Listen(std::string_view bareName,
                                                     std::string* error) {
    std::string path = PipeSocketPath(bareName, error);
    if (path.empty())
        return nullptr;

    std::unique_ptr<LocalListener> listener(new LocalListener());
    listener->fd_.Reset(Native(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)));
    if (!listener->wake_.IsOpen() || !listener->fd_.IsOpen()) {
        SetError(error, "cannot create socket: " + ErrnoText(errno));
        return nullptr;
    }

    // The same name served from the other folder (a process that chose it
    // when this one's choice was not open to it) counts as served here too.
    const std::string here = FolderPart(path);
    // A live server of this name in any other listed folder refuses the listen, so clients trying
    // folders in order never reach two servers.
    for (const std::string& folder : PipeFolders()) {
        int err = 0;
        const std::string other = folder + "/" + std::string(bareName);
        if (folder != here && LiveServerAt(other, &err)) {
            SetError(error, other + " is served by another process");
            errno = EADDRINUSE;
            return nullptr;
        }
    }

    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            SetError(error, path + " exists and is not a socket");
            return nullptr;
        }
        // A socket file nobody answers on is left by a server that has gone.
        int err = 0;
        if (LiveServerAt(path, &err)) {
            SetError(error, path + " is served by another process");
            errno = EADDRINUSE;
            return nullptr;
        }
        // Any other probe failure, such as EACCES, refuses the listen rather than deleting a file
        // that may still be in use.
        if (err != ECONNREFUSED && err != ENOENT) {
            SetError(error, "cannot probe " + path + ": " + ErrnoText(err));
            return nullptr;
        }
        // Only a socket nobody answers on gets here, so removing it frees the name for bind.
        unlink(path.c_str());
    }

    int fd = Fd(listener->fd_.Get());
    int err = 0;
    bool bound = WithAddress(
        path,
        [fd](const sockaddr_un& addr) {
            return bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
        },
        &err);
    if (!bound) {
        SetError(error, "cannot bind " + path + ": " + ErrnoText(err));
        return nullptr;
    }
    // The identity of our own file, for the destructor's check.
    if (lstat(path.c_str(), &st) == 0) {
        listener->socketId_ =
            FileId(static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino));
    }
    // path_ is set before listen, so if listen fails the destructor of the discarded listener
    // still removes the bound file.
    listener->path_ = path;
    if (listen(fd, SOMAXCONN) != 0) {
        SetError(error, "cannot listen on " + path + ": " + ErrnoText(errno));
        return nullptr;
    }
    return listener;
}

// The listening socket is non-blocking, so several threads may wait here: one accepts, and the
// others get EAGAIN and resume polling. The wake event is checked first and is not reset here, so
// after Wake this returns Woken at once.
LocalListener::AcceptResult LocalListener::Accept(LocalSocket* client) {
    for (;;) {
        pollfd fds[2] = {{Fd(wake_.Descriptor()), POLLIN, 0}, {Fd(fd_.Get()), POLLIN, 0}};
        int rc = poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return AcceptResult::Error;
        }
        if (fds[0].revents)
            return AcceptResult::Woken;
        if (!fds[1].revents)
            continue;
        // Only SOCK_CLOEXEC is passed, so on Linux the accepted socket is blocking although the
        // listener is not.
        int cfd = accept4(Fd(fd_.Get()), nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0) {
            // Another waiting thread took the client, or it left already.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                errno == ECONNABORTED) {
                continue;
            }
            // Out of descriptors or memory: the client stays queued. It waits up to 100 ms on the
            // wake event before retrying, instead of spinning on poll.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                ReportDiagnostic("### Local pipe accept failed: " + ErrnoText(errno));
                // Leave the client queued and try again shortly rather than spin.
                pollfd wake{Fd(wake_.Descriptor()), POLLIN, 0};
                if (poll(&wake, 1, 100) > 0)
                    return AcceptResult::Woken;
                continue;
            }
            return AcceptResult::Error;
        }
        LocalSocket sock(Native(cfd));
        // A refused client's socket is closed when sock goes out of scope, and waiting continues.
        if (!sock.PeerAllowed()) {
            ReportDiagnostic("### Local pipe " + path_ + ": client of user " +
                             std::to_string(PeerUidOf(sock.Descriptor())) + " refused");
            continue;
        }
        *client = std::move(sock);
        return AcceptResult::Accepted;
    }
}

// Never blocks. NoDescriptors lets the caller back off while the client stays queued.
LocalListener::TryAcceptResult LocalListener::TryAccept(LocalSocket* client) {
    for (;;) {
        const int cfd = accept4(Fd(fd_.Get()), nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return TryAcceptResult::Nothing;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                return TryAcceptResult::NoDescriptors;
            return TryAcceptResult::Error;
        }
        LocalSocket sock(Native(cfd));
        if (!sock.PeerAllowed()) {
            ReportDiagnostic("### Local pipe " + path_ + ": client of user " +
                             std::to_string(PeerUidOf(sock.Descriptor())) + " refused");
            continue;
        }
        *client = std::move(sock);
        return TryAcceptResult::Accepted;
    }
}

void LocalListener::Wake() {
    wake_.Signal();
}

bool LocalListener::IsWoken() const {
    return wake_.IsSignalled();
}

// ---------------------------------------------------------------- ReadableWait

void ReadableWait::Clear() {
    descriptors_.clear();
    ready_.clear();
}

// Indices count from 0 in order of Add and restart after Clear; Ready takes the same index.
std::size_t ReadableWait::Add(const LocalSocket& socket) {
    descriptors_.push_back(socket.Descriptor());
    return descriptors_.size() - 1;
}

std::size_t ReadableWait::Add(const LocalListener& listener) {
    descriptors_.push_back(listener.fd_.Get());
    return descriptors_.size() - 1;
}

std::size_t ReadableWait::Add(const WakeEvent& wake) {
    descriptors_.push_back(wake.Descriptor());
    return descriptors_.size() - 1;
}

// poll semantics apply: a negative limit waits without end, and 0 returns at once. EINTR restarts
// with the full limit. Any revents, including POLLHUP or POLLERR, marks an entry ready, so a
// closed peer counts as readable and the next read reports it. On failure every entry stays not
// ready.
bool ReadableWait::Wait(int limitMs) {
    std::vector<pollfd> fds(descriptors_.size());
    for (std::size_t i = 0; i < fds.size(); ++i)
        fds[i] = pollfd{Fd(descriptors_[i]), POLLIN, 0};
    ready_.assign(descriptors_.size(), false);
    int rc;
    do {
        rc = poll(fds.data(), fds.size(), limitMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return false;
    for (std::size_t i = 0; i < fds.size(); ++i)
        ready_[i] = fds[i].revents != 0;
    return true;
}

// An index out of range, or any index before the first Wait, is not ready.
bool ReadableWait::Ready(std::size_t index) const {
    return index < ready_.size() && ready_[index];
}

}  // namespace platform
