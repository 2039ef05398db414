/*
 * Tests how local pipes choose, create and vet their socket folder, and how listeners and sockets
 * behave there. Folder choice runs from the sandbox's pipe variable to XDG_RUNTIME_DIR to
 * /tmp/korvane-<euid>, with a private folder under HOME when another user owns the /tmp folder.
 * Each test gets a fresh sandbox and sets or clears the variables it needs. Tests that need
 * another user skip unless run as root. The squatted-folder tests run in a forked child with its
 * own /tmp through RunWithSquattedTmp, and report the failing step as an exit code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "platform/Diagnostics.h"
#include "platform/InstanceLock.h"
#include "platform/LocalPipe.h"
#include "platform/posix/LockFiles.h"

using platform::LocalListener;
using platform::LocalSocket;

namespace {

// The uid and gid given to folders and processes that must belong to another user; the
// squatted-folder message is expected to name it as "uid 65534".
constexpr uid_t kNobody = 65534;
// The one pipe name every test uses; its text becomes the socket's file name as is, braces
// included, as MissingFolderIsCreatedPrivate checks.
const char* const kName = "{1C4DBDF653384A6C8F3901BB8158B295}";

// Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky
// bits, so results compare directly with 0700. A failed stat is reported with the path, and the
// zeroed struct then yields 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Binds a socket at path and closes it without removing the file, as a
// server that died would leave it.
void LeaveStaleSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // ASSERT_EQ in a void helper returns only from this helper on failure, so the calling test
    // carries on.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Closing without unlinking leaves a socket file with no listener behind it, so a connect
    // there is refused; Listen must tell this from a live server.
    close(fd);
}

class LocalPipeTest : public ::testing::Test {
  protected:
    testenv::Sandbox sandbox_{false};
};

}  // namespace

// Walks the order of precedence: each unsetenv exposes the next source, so the steps cannot be
// reordered. First the sandbox's pipe folder wins over XDG_RUNTIME_DIR, then XDG_RUNTIME_DIR +
// "/korvane", then the per-euid folder in /tmp.
TEST_F(LocalPipeTest, FolderComesFromTheEnvironmentInOrder) {
    const std::string runtime = sandbox_.Path("run");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(platform::PipeFolderPath(), sandbox_.PipeDir());
    unsetenv("KORVANE_PIPE_DIR");
    EXPECT_EQ(platform::PipeFolderPath(), runtime + "/korvane");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::PipeFolderPath(), "/tmp/korvane-" + std::to_string(geteuid()));
}

// The variable is given with a trailing slash; the result and the socket path must come back
// without it, with exactly one slash before the name.
TEST_F(LocalPipeTest, MissingFolderIsCreatedPrivate) {
    const std::string dir = sandbox_.Path("a/b/pipes");
    setenv("KORVANE_PIPE_DIR", (dir + "/").c_str(), 1);
    std::string error;
    EXPECT_EQ(platform::EnsurePipeFolder(&error), dir) << error;
    EXPECT_EQ(ModeOf(dir), 0700u);
    // The intermediate folder "a" created on the way is held to 0700 as well, not only the last
    // one.
    EXPECT_EQ(ModeOf(sandbox_.Path("a")), 0700u);
    EXPECT_EQ(platform::PipeSocketPath(kName), dir + "/" + kName);
}

// Four cases on one path, in order: a regular file, a folder others can write to, a folder others
// can only read, and, as root only, a private folder owned by another user. The same error string
// is reused across calls.
TEST_F(LocalPipeTest, UnsafeFoldersAreRefused) {
    const std::string dir = sandbox_.Path("shared");
    setenv("KORVANE_PIPE_DIR", dir.c_str(), 1);
    std::string error;

    testenv::WriteFile(dir, "not a folder");
    EXPECT_EQ(platform::EnsurePipeFolder(&error), "");
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    unlink(dir.c_str());

    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // 0773 gives group and others write access, which must be refused.
    ASSERT_EQ(chmod(dir.c_str(), 0773), 0);
    EXPECT_EQ(platform::EnsurePipeFolder(&error), "");
    EXPECT_NE(error.find("writable"), std::string::npos) << error;
    // The refusal reaches the callers too: no socket path is given and Listen fails.
    EXPECT_TRUE(platform::PipeSocketPath(kName).empty());
    EXPECT_EQ(LocalListener::Listen(kName), nullptr);

    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(platform::EnsurePipeFolder(&error), dir) << "read access alone is harmless";

    // Only root can chown the folder to another user, so this case runs only then.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(platform::EnsurePipeFolder(&error), "");
        EXPECT_NE(error.find("another user"), std::string::npos) << error;
    }
}

namespace {

// What a child with a /tmp of its own sees: the sandbox (through a descriptor
// opened before its /tmp hid it, as the sandbox may lie in /tmp), the home
// folder there, and the two pipe folders.
struct PrivateTmp {
    std::string root;
    std::string home;
    // The private folder expected in the sandbox's home; its name carries the host name, read the
    // same way the parent later reads it.
    std::string fallback;
    // The /tmp folder name that the other user takes first inside the child.
    std::string shared;
};

// Runs `steps` in a child with a private /tmp (the machine's is never
// touched), neither pipe variable set and HOME in the sandbox, after another
// user has made /tmp/korvane-<uid> first. Gives the child's exit code: 0
// passed, 77 no private /tmp can be made here, any other the failing step.
int RunWithSquattedTmp(testenv::Sandbox& sandbox,
                       const std::function<int(const PrivateTmp&)>& steps) {
    // Made before the fork so the child, whose HOME points here, and the parent share it.
    EXPECT_EQ(mkdir(sandbox.Path("home").c_str(), 0755), 0);
    // The O_PATH descriptor is opened before the child hides /tmp. The child inherits it through
    // fork, so /proc/self/fd/<keep> still reaches the sandbox even when the sandbox lies in /tmp.
    const int keep = open(sandbox.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(keep, 0);
    PrivateTmp where;
    where.root = "/proc/self/fd/" + std::to_string(keep);
    where.home = where.root + "/home";
    // The zeroed buffer and the size minus one keep the name null-terminated even if gethostname
    // truncates it.
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    where.fallback = where.home + "/.korvane/pipes-" + host;
    where.shared = "/tmp/korvane-" + std::to_string(geteuid());
    // Flushing before fork keeps output buffered in the parent from being written a second time by
    // the child.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // New mount namespace, then all mounts made private so the tmpfs on /tmp does not spread
        // to the machine, then a fresh world-writable sticky /tmp. Failure at any of these exits
        // 77, which callers turn into a skip.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            _exit(77);
        // Plants the squatted folder: created here, then handed to kNobody.
        if (mkdir(where.shared.c_str(), 0700) != 0 ||
            chown(where.shared.c_str(), kNobody, kNobody) != 0)
            _exit(76);
        // With both pipe variables cleared, the default /tmp choice is the one under test.
        unsetenv("KORVANE_PIPE_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        setenv("HOME", where.home.c_str(), 1);
        // _exit hands back the steps' code without running the parent's exit handlers or test
        // teardown in the child.
        _exit(steps(where));
    }
    close(keep);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal gives 100, which no step returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace

// With neither variable set the pipes go to /tmp/korvane-<uid>. Another user
// who made that folder first gets a clear message (standard error and the
// log's sink) and the pipes move to a private folder in the home folder.
TEST_F(LocalPipeTest, SquattedSharedFolderFallsBackToAPrivateOne) {
    // Planting another user's folder needs chown, hence root.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's folder";
    const int code = RunWithSquattedTmp(sandbox_, [](const PrivateTmp& where) {
        // The child's standard error goes to a file in the sandbox, which the parent reads as
        // sandbox_.Path("stderr") after the child has exited.
        if (!freopen((where.root + "/stderr").c_str(), "w", stderr))
            return 2;
        const std::string sinkFile = where.root + "/sink";
        // Messages sent to the diagnostic sink land in a second file so the parent can compare
        // both channels.
        platform::SetDiagnosticSink([&](const std::string& m) { testenv::WriteFile(sinkFile, m); });
        if (platform::PipeFolderPath() != where.fallback)
            return 4;
        if (platform::EnsurePipeFolder() != where.fallback || ModeOf(where.fallback) != 0700)
            return 5;
        auto listener = LocalListener::Listen(kName);
        LocalSocket client = LocalSocket::Connect(kName);
        // The socket file must be in the fallback folder, and a client must reach it by name
        // alone.
        if (!listener || !client.IsOpen() || !testenv::Exists(where.fallback + "/" + kName))
            return 6;
        return 0;
    });
    if (code == 77)
        GTEST_SKIP() << "no private /tmp can be made here";
    ASSERT_EQ(code, 0);
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    const std::string said = testenv::ReadFile(sandbox_.Path("stderr"));
    const std::string sinkText = testenv::ReadFile(sandbox_.Path("sink"));
    // Both channels must carry the same sentence: the refused /tmp folder, its owner's uid, and
    // the fallback folder used instead.
    for (const std::string& text : {said, sinkText}) {
        EXPECT_NE(text.find("the pipe folder /tmp/korvane-" + std::to_string(geteuid()) +
                            " cannot be used: it belongs to another user (uid 65534); using "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("/home/.korvane/pipes-" + std::string(host) + " instead"),
                  std::string::npos)
            << text;
    }
    // The channels differ only in their prefixes: standard error starts with the program's name,
    // the sink with "### ".
    EXPECT_EQ(said.find("Korvane: "), 0u);
    EXPECT_EQ(sinkText.find("### "), 0u);
}

// The squatter then removes its folder: the /tmp name is free again, and a
// process started now chooses it. It still finds the server that went to the
// fallback, cannot serve the same name a second time, and cannot take a
// second single-instance lock. A fallback whose server has gone does not hide
// a live one in /tmp.
TEST_F(LocalPipeTest, AFreedSharedFolderNeitherHidesNorDoublesAServerInTheFallback) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's folder";
    const int code = RunWithSquattedTmp(sandbox_, [](const PrivateTmp& where) {
        if (!freopen((where.root + "/stderr").c_str(), "w", stderr))
            return 2;
        const char lockName[] = "{13520CD5-0250-4778-9E66-7518AF054650}";
        // Taken while /tmp is still squatted, so this lock lives in the fallback folder.
        platform::InstanceLock first;
        if (first.Acquire(lockName) != platform::InstanceLock::Result::Acquired)
            return 3;
        auto listener = LocalListener::Listen(kName);
        if (!listener || listener->SocketPath() != where.fallback + "/" + kName)
            return 4;
        // Root removes the squatter's folder, so from here the /tmp name is free.
        if (rmdir(where.shared.c_str()) != 0)
            return 5;

        // Even with the /tmp name free, a client must still find the server in the fallback.
        LocalSocket client = LocalSocket::Connect(kName);
        LocalSocket served;
        if (!client.IsOpen() || listener->Accept(&served) != LocalListener::AcceptResult::Accepted)
            return 6;
        // By now the /tmp folder exists again under our own uid, so a fresh choice of folder would
        // pick it; the checks below run in that state.
        struct stat st {};
        if (lstat(where.shared.c_str(), &st) != 0 || st.st_uid != geteuid())
            return 7;  // the /tmp name is ours again: the case that matters
        // A second server for the same name must be refused, although its /tmp path is free,
        // because the fallback's server is alive.
        if (LocalListener::Listen(kName) != nullptr)
            return 8;
        // Likewise the lock must be seen as held through the fallback's lock file.
        platform::InstanceLock second;
        if (second.Acquire(lockName) != platform::InstanceLock::Result::AlreadyHeld)
            return 9;
        // The lock's files are listed fallback first, then /tmp, each named after the lock plus
        // ".lock".
        const auto files = platform::InstanceLockFiles(lockName);
        if (files.size() != 2 || files[0] != where.fallback + "/" + lockName + ".lock" ||
            files[1] != where.shared + "/" + lockName + ".lock")
            return 10;

        // Ending the listener removes its socket file, and the lock is released. A stale socket is
        // then planted in the fallback to stand for a server that died.
        listener.reset();
        first.Release();
        LeaveStaleSocket(where.fallback + "/" + kName);
        // A dead fallback server must not hide the /tmp folder: the new listener goes there.
        auto inShared = LocalListener::Listen(kName);
        if (!inShared || inShared->SocketPath() != where.shared + "/" + kName)
            return 11;
        LocalSocket again = LocalSocket::Connect(kName);
        if (!again.IsOpen() || inShared->Accept(&served) != LocalListener::AcceptResult::Accepted)
            return 12;
        // With the first holder released, the second InstanceLock now takes the lock.
        if (second.Acquire(lockName) != platform::InstanceLock::Result::Acquired)
            return 13;
        return 0;
    });
    if (code == 77)
        GTEST_SKIP() << "no private /tmp can be made here";
    // The child's standard error is shown on failure to explain its exit code.
    EXPECT_EQ(code, 0) << testenv::ReadFile(sandbox_.Path("stderr"));
}

// A name with the Windows pipe prefix loses the prefix, and a bare name stays as it is. The prefix
// alone is also kept whole, since nothing would be left after it.
TEST_F(LocalPipeTest, PipeNames) {
    struct Case {
        const char* in;
        const char* bare;
    };
    const Case cases[] = {
        {"\\\\.\\pipe\\{AE5DBA0235A843e2B9F07E186AC12018}", "{AE5DBA0235A843e2B9F07E186AC12018}"},
        {"{AE5DBA0235A843e2B9F07E186AC12018}", "{AE5DBA0235A843e2B9F07E186AC12018}"},
        {"\\\\.\\pipe\\", "\\\\.\\pipe\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::BarePipeName(c.in), c.bare) << c.in;
    // The empty name, names with a slash, and the dot names give no socket path at all.
    for (const char* bad : {"", "a/b", "..", "."}) {
        EXPECT_EQ(platform::PipeSocketPath(bad), "") << bad;
    }
}

TEST_F(LocalPipeTest, StaleSocketIsReplacedButALiveServerIsNot) {
    const std::string path = platform::PipeSocketPath(kName);
    // A stale socket at the path must not stop Listen; it is replaced.
    LeaveStaleSocket(path);
    auto listener = LocalListener::Listen(kName);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->SocketPath(), path);

    std::string error;
    // A second Listen fails because a live server answers at the path, and the error says so.
    EXPECT_EQ(LocalListener::Listen(kName, &error), nullptr);
    EXPECT_NE(error.find("another process"), std::string::npos) << error;

    LocalSocket client = LocalSocket::Connect(kName);
    ASSERT_TRUE(client.IsOpen());
    LocalSocket served;
    ASSERT_EQ(listener->Accept(&served), LocalListener::AcceptResult::Accepted);

    // Destroying the listener removes its socket file.
    listener.reset();
    EXPECT_FALSE(testenv::Exists(path)) << "the socket file goes with its listener";
}

// A regular file at the socket path makes Listen fail, and its content is kept.
TEST_F(LocalPipeTest, SomethingElseAtThePathIsLeftAlone) {
    const std::string path = platform::PipeSocketPath(kName);
    testenv::WriteFile(path, "data");
    EXPECT_EQ(LocalListener::Listen(kName), nullptr);
    EXPECT_EQ(testenv::ReadFile(path), "data");
}

TEST_F(LocalPipeTest, WakeReleasesEveryWaitingAccept) {
    auto listener = LocalListener::Listen(kName);
    ASSERT_NE(listener, nullptr);
    // Each thread writes only its own slot, and the slots are read only after join.
    LocalListener::AcceptResult results[3];
    std::thread waiters[3];
    for (int i = 0; i < 3; ++i) {
        waiters[i] = std::thread([&, i] {
            LocalSocket s;
            results[i] = listener->Accept(&s);
        });
    }
    // 50 ms gives the threads time to block in Accept before Wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener->Wake();
    for (auto& w : waiters)
        w.join();
    for (auto r : results)
        EXPECT_EQ(r, LocalListener::AcceptResult::Woken);
    // The woken state stays set after the waiters have returned.
    EXPECT_TRUE(listener->IsWoken());
}

// Lengthens the folder past 150 characters, beyond what a socket address holds, yet Listen and
// Connect must still work.
TEST_F(LocalPipeTest, WholeRecordsCrossAPathLongerThanASocketAddress) {
    std::string dir = sandbox_.Root();
    while (dir.size() < 150)
        dir += "/long-folder-name";
    setenv("KORVANE_PIPE_DIR", dir.c_str(), 1);
    auto listener = LocalListener::Listen(kName);
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(testenv::Exists(dir + "/" + kName));

    LocalSocket client = LocalSocket::Connect(kName);
    ASSERT_TRUE(client.IsOpen());
    LocalSocket served;
    ASSERT_EQ(listener->Accept(&served), LocalListener::AcceptResult::Accepted);
    // The accepted peer passes the server's peer check.
    EXPECT_TRUE(served.PeerAllowed());

    // Larger than a socket buffer, so both loops see short transfers.
    const auto data = testenv::RandomBytes(1 << 20, 7);
    // 1 MiB is sent from another thread, since the send cannot finish until the reader drains it.
    std::thread writer([&] { EXPECT_TRUE(client.SendAll(data.data(), data.size())); });
    std::vector<std::uint8_t> got(data.size());
    EXPECT_EQ(served.ReceiveAll(got.data(), got.size()), LocalSocket::ReceiveResult::Complete);
    writer.join();
    EXPECT_EQ(got, data);

    // A record cut short by the peer's going is reported as closed.
    ASSERT_TRUE(client.SendAll("abc", 3));
    client.Close();
    std::size_t received = 0;
    // Asks for 5012 bytes when only 3 arrive before the peer closes; the call reports Closed and
    // gives the 3 through received.
    EXPECT_EQ(served.ReceiveAll(got.data(), 5012, &received), LocalSocket::ReceiveResult::Closed);
    EXPECT_EQ(received, 3u);
    EXPECT_FALSE(served.SendAll("x", 1)) << "no SIGPIPE, just a failure";
}

// The client refuses a server run by another user, even at a path it can reach.
TEST_F(LocalPipeTest, ServerOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string dir = sandbox_.Path("foreign");
    // The folder is open to all, while the sandbox root at 0711 still lets the other user pass
    // through to it.
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sandbox_.Root().c_str(), 0711), 0);
    const std::string path = dir + "/" + kName;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The raw bind below needs the whole path inside sun_path.
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, path.c_str());

    pid_t pid = fork();
    if (pid == 0) {
        // The alarm ends the child after 20 seconds should the parent never kill it.
        alarm(20);
        // Groups and gid are dropped before uid, since after setuid the process could no longer
        // change them.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            _exit(4);
        // The 0777 mode marks the socket as ready; the parent polls for it.
        chmod(path.c_str(), 0777);
        if (listen(fd, 4) != 0)
            _exit(5);
        for (;;) {
            int c = accept(fd, nullptr, nullptr);
            if (c >= 0)
                (void)!send(c, "hello", 5, MSG_NOSIGNAL);
        }
    }
    ASSERT_GT(pid, 0);
    struct stat st {};
    // Waits up to 500 times 10 ms, 5 seconds, for the socket to appear with mode 0777.
    for (int i = 0; i < 500 && (stat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != 0777); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform::SystemError error;
    LocalSocket sock = LocalSocket::ConnectPath(path, &error);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by our signal reached its accept loop; an early exit's code names the step
    // that failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "server child failed early: " << WEXITSTATUS(status);
    EXPECT_FALSE(sock.IsOpen());
    // The socket is reachable, yet Connect must refuse it because another user runs the server.
    EXPECT_TRUE(error.Is(platform::ErrorKind::AccessDenied)) << error.Text();
}
