#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
#include "platform/LocalPipe.h"

using platform::LocalListener;
using platform::LocalSocket;

namespace {

constexpr uid_t kNobody = 65534;
const char* const kName = "{1C4DBDF653384A6C8F3901BB8158B295}";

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
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(fd);
}

class LocalPipeTest : public ::testing::Test {
  protected:
    testenv::Sandbox sandbox_{false};
};

}  // namespace

TEST_F(LocalPipeTest, FolderComesFromTheEnvironmentInOrder) {
    const std::string runtime = sandbox_.Path("run");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(platform::PipeFolderPath(), sandbox_.PipeDir());
    unsetenv("KORVANE_PIPE_DIR");
    EXPECT_EQ(platform::PipeFolderPath(), runtime + "/korvane");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::PipeFolderPath(), "/tmp/korvane-" + std::to_string(geteuid()));
}

TEST_F(LocalPipeTest, MissingFolderIsCreatedPrivate) {
    const std::string dir = sandbox_.Path("a/b/pipes");
    setenv("KORVANE_PIPE_DIR", (dir + "/").c_str(), 1);
    std::string error;
    EXPECT_EQ(platform::EnsurePipeFolder(&error), dir) << error;
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(sandbox_.Path("a")), 0700u);
    EXPECT_EQ(platform::PipeSocketPath(kName), dir + "/" + kName);
}

TEST_F(LocalPipeTest, UnsafeFoldersAreRefused) {
    const std::string dir = sandbox_.Path("shared");
    setenv("KORVANE_PIPE_DIR", dir.c_str(), 1);
    std::string error;

    testenv::WriteFile(dir, "not a folder");
    EXPECT_EQ(platform::EnsurePipeFolder(&error), "");
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    unlink(dir.c_str());

    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0773), 0);
    EXPECT_EQ(platform::EnsurePipeFolder(&error), "");
    EXPECT_NE(error.find("writable"), std::string::npos) << error;
    EXPECT_TRUE(platform::PipeSocketPath(kName).empty());
    EXPECT_EQ(LocalListener::Listen(kName), nullptr);

    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(platform::EnsurePipeFolder(&error), dir) << "read access alone is harmless";

    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(platform::EnsurePipeFolder(&error), "");
        EXPECT_NE(error.find("another user"), std::string::npos) << error;
    }
}

// With neither variable set the pipes go to /tmp/korvane-<uid>. Another user
// who made that folder first gets a clear message (standard error and the
// log's sink) and the pipes move to a private folder in the home folder. The
// child runs with a /tmp of its own, so the machine's /tmp is never touched.
TEST_F(LocalPipeTest, SquattedSharedFolderFallsBackToAPrivateOne) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's folder";
    ASSERT_EQ(mkdir(sandbox_.Path("home").c_str(), 0755), 0);
    // The sandbox may itself lie in /tmp: the child reaches it through a
    // descriptor opened before its own /tmp hides it.
    const int keep = open(sandbox_.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    const std::string root = "/proc/self/fd/" + std::to_string(keep);
    const std::string home = root + "/home";
    const std::string said = root + "/stderr";
    const std::string sinkFile = root + "/sink";
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    const std::string fallback = home + "/.korvane/pipes-" + host;
    const std::string shared = "/tmp/korvane-" + std::to_string(geteuid());
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes: 0 passed, 77 cannot make a private /tmp, others: the failing step.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            _exit(77);
        if (!freopen(said.c_str(), "w", stderr))
            _exit(2);
        if (mkdir(shared.c_str(), 0700) != 0 || chown(shared.c_str(), kNobody, kNobody) != 0)
            _exit(3);
        unsetenv("KORVANE_PIPE_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        setenv("HOME", home.c_str(), 1);
        platform::SetDiagnosticSink([&](const std::string& m) { testenv::WriteFile(sinkFile, m); });
        if (platform::PipeFolderPath() != fallback)
            _exit(4);
        if (platform::EnsurePipeFolder() != fallback || ModeOf(fallback) != 0700)
            _exit(5);
        auto listener = LocalListener::Listen(kName);
        LocalSocket client = LocalSocket::Connect(kName);
        if (!listener || !client.IsOpen() || !testenv::Exists(fallback + "/" + kName))
            _exit(6);
        _exit(0);
    }
    close(keep);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private /tmp can be made here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string stderrText = testenv::ReadFile(sandbox_.Path("stderr"));
    const std::string sinkText = testenv::ReadFile(sandbox_.Path("sink"));
    for (const std::string& text : {stderrText, sinkText}) {
        EXPECT_NE(text.find("the pipe folder " + shared +
                            " cannot be used: it belongs to another "
                            "user (uid 65534); using " +
                            fallback + " instead"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(stderrText.find("Korvane: "), 0u);
    EXPECT_EQ(sinkText.find("### "), 0u);
}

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
    for (const char* bad : {"", "a/b", "..", "."}) {
        EXPECT_EQ(platform::PipeSocketPath(bad), "") << bad;
    }
}

TEST_F(LocalPipeTest, StaleSocketIsReplacedButALiveServerIsNot) {
    const std::string path = platform::PipeSocketPath(kName);
    LeaveStaleSocket(path);
    auto listener = LocalListener::Listen(kName);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->SocketPath(), path);

    std::string error;
    EXPECT_EQ(LocalListener::Listen(kName, &error), nullptr);
    EXPECT_NE(error.find("another process"), std::string::npos) << error;

    LocalSocket client = LocalSocket::Connect(kName);
    ASSERT_TRUE(client.IsOpen());
    LocalSocket served;
    ASSERT_EQ(listener->Accept(&served), LocalListener::AcceptResult::Accepted);

    listener.reset();
    EXPECT_FALSE(testenv::Exists(path)) << "the socket file goes with its listener";
}

TEST_F(LocalPipeTest, SomethingElseAtThePathIsLeftAlone) {
    const std::string path = platform::PipeSocketPath(kName);
    testenv::WriteFile(path, "data");
    EXPECT_EQ(LocalListener::Listen(kName), nullptr);
    EXPECT_EQ(testenv::ReadFile(path), "data");
}

TEST_F(LocalPipeTest, WakeReleasesEveryWaitingAccept) {
    auto listener = LocalListener::Listen(kName);
    ASSERT_NE(listener, nullptr);
    LocalListener::AcceptResult results[3];
    std::thread waiters[3];
    for (int i = 0; i < 3; ++i) {
        waiters[i] = std::thread([&, i] {
            LocalSocket s;
            results[i] = listener->Accept(&s);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener->Wake();
    for (auto& w : waiters)
        w.join();
    for (auto r : results)
        EXPECT_EQ(r, LocalListener::AcceptResult::Woken);
    EXPECT_TRUE(listener->IsWoken());
}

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
    EXPECT_EQ(served.PeerUid(), static_cast<long long>(geteuid()));

    // Larger than a socket buffer, so both loops see short transfers.
    const auto data = testenv::RandomBytes(1 << 20, 7);
    std::thread writer([&] { EXPECT_TRUE(client.SendAll(data.data(), data.size())); });
    std::vector<std::uint8_t> got(data.size());
    EXPECT_EQ(served.ReceiveAll(got.data(), got.size()), LocalSocket::ReceiveResult::Complete);
    writer.join();
    EXPECT_EQ(got, data);

    // A record cut short by the peer's going is reported as closed.
    ASSERT_TRUE(client.SendAll("abc", 3));
    client.Close();
    std::size_t received = 0;
    EXPECT_EQ(served.ReceiveAll(got.data(), 5012, &received), LocalSocket::ReceiveResult::Closed);
    EXPECT_EQ(received, 3u);
    EXPECT_FALSE(served.SendAll("x", 1)) << "no SIGPIPE, just a failure";
}

// The client refuses a server run by another user, even at a path it can reach.
TEST_F(LocalPipeTest, ServerOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string dir = sandbox_.Path("foreign");
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sandbox_.Root().c_str(), 0711), 0);
    const std::string path = dir + "/" + kName;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, path.c_str());

    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            _exit(4);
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
    for (int i = 0; i < 500 && (stat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != 0777); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int error = 0;
    LocalSocket sock = LocalSocket::ConnectPath(path, &error);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "server child failed early: " << WEXITSTATUS(status);
    EXPECT_FALSE(sock.IsOpen());
    EXPECT_EQ(error, EACCES);
}
