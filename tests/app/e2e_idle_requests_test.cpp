// Requests to a main window object that runs no job, over its real request
// server: nothing hangs and pause/resume are answered with 0.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "ProgramRunner.h"
#include "TestEnv.h"
#include "ipc/PipeLink.h"
#include "operations/CryptDlg.h"
#include "platform/LocalPipe.h"
#include "support/AppContext.h"

using namespace e2e;
using namespace std::chrono_literals;

// One connection carries every request, so a stop that never returned would leave the pause after
// it unanswered and fail the answer check below.
TEST(IdleRequests, StopPauseAndResumeWithoutAJobNeverHang) {
    testenv::Sandbox sandbox;
    // The flag is process-wide through support::App(), so it is set explicitly here rather than
    // relying on what an earlier test left.
    support::App().silentMode = false;
    operations::CKorvaneCryptDlg dlg;
    // The ender is given a lambda that does nothing, so any call to it while these requests are
    // handled leaves the test process running.
    dlg.SetProcessEnder([](int) {});
    ipc::CKorvanePipeLink link(dlg);
    ASSERT_TRUE(link.StartRequestServer());

    RequestConnection connection;
    // Stop is tried with both values, 1 and then 0, each followed by a pause on the same
    // connection.
    for (std::int32_t first : {1, 0}) {
        ASSERT_TRUE(connection.Send(ipc::kMessageStop, first));
        // The stop returns: the next request on the same connection is served.
        ASSERT_TRUE(connection.Send(ipc::kMessagePause, 0));
        auto answer = connection.Answer(10s);
        ASSERT_TRUE(answer) << "the connection hangs after a stop with no job";
        EXPECT_EQ(answer->Type(), ipc::kMessagePause);
        EXPECT_EQ(answer->FirstNumber(), 0);
    }
    // Resume carries 4 as its number, yet with no job it is still answered with 0.
    ASSERT_TRUE(connection.Send(ipc::kMessageResume, 4));
    auto answer = connection.Answer(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->FirstNumber(), 0);
    // After pause and resume with no job, no worker exists and the paused flag is clear again.
    EXPECT_FALSE(dlg.HasWorker());
    EXPECT_FALSE(dlg.job.paused.load());
}

// Before the windows exist, and in silent mode, an open-path request is only
// answered: it never starts a job.
TEST(IdleRequests, OpenPathWithoutWindowsIsOnlyAnswered) {
    testenv::Sandbox sandbox;
    testenv::WriteFile(sandbox.Path("a.txt"), "a");
    operations::CKorvaneCryptDlg dlg;
    dlg.SetProcessEnder([](int) {});
    ipc::CKorvanePipeLink link(dlg);
    ASSERT_TRUE(link.StartRequestServer());
    // Each silent setting gets a fresh connection; either way the answer carries 0 and echoes the
    // path.
    for (bool silent : {false, true}) {
        support::App().silentMode = silent;
        RequestConnection connection;
        ASSERT_TRUE(connection.Send(ipc::kMessageOpenPath, 1, sandbox.Path("a.txt")));
        auto answer = connection.Answer(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->FirstNumber(), 0);
        EXPECT_EQ(answer->Text(), sandbox.Path("a.txt"));
    }
    // Restored because the flag outlives this test in the shared App().
    support::App().silentMode = false;
    EXPECT_FALSE(dlg.HasWorker());
    EXPECT_FALSE(dlg.job.operationActive.load());
    // No container beside the file confirms that no encryption ran.
    EXPECT_FALSE(testenv::Exists(sandbox.Path("a_txt.KRVN")));
}

// The program's request server serves only its own user (and root): a client
// of another user reaches the socket and gets nothing.
TEST(IdleRequests, ClientOfAnotherUserIsNotServed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    testenv::Sandbox sandbox;
    support::App().silentMode = false;
    operations::CKorvaneCryptDlg dlg;
    dlg.SetProcessEnder([](int) {});
    ipc::CKorvanePipeLink link(dlg);
    ASSERT_TRUE(link.StartRequestServer());
    const std::string path =
        platform::PipeSocketPath(platform::BarePipeName(ipc::kRequestPipeName));
    // 0711 on both folders lets user 65534 reach the socket and 0777 lets it connect, so a missing
    // answer comes from the server's user check, not from file modes.
    ASSERT_EQ(chmod(sandbox.Root().c_str(), 0711), 0);
    ASSERT_EQ(chmod(sandbox.PipeDir().c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);

    const ipc::PipeMessage pause(ipc::kMessagePause, 0, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The child's exit code is 0 if answered, 1 if read got nothing, 3 if dropping privileges
    // failed and 4 if connect failed; 100 means it did not exit normally, as when the alarm fires.
    auto ask = [&](bool asNobody) -> int {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            // Groups and gid are dropped before the uid, since once the uid is 65534 setgid would
            // be refused.
            if (asNobody &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
                _exit(4);
            (void)!send(fd, pause.Data(), ipc::kPipeMessageSize, MSG_NOSIGNAL);
            char answer[ipc::kPipeMessageSize];
            _exit(read(fd, answer, sizeof(answer)) > 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    };
    // Only the reply fails for user 65534: it reaches the socket, connects and sends.
    EXPECT_EQ(ask(true), 1) << "another user's request was answered";
    EXPECT_EQ(ask(false), 0);
}
