// Requests to a main window object that runs no job, over its real request
// server: nothing hangs and pause/resume are answered with 0.
#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "TestEnv.h"
#include "ipc/PipeLink.h"
#include "operations/CryptDlg.h"
#include "support/AppContext.h"

using namespace e2e;
using namespace std::chrono_literals;

TEST(IdleRequests, StopPauseAndResumeWithoutAJobNeverHang) {
    testenv::Sandbox sandbox;
    support::App().silentMode = false;
    operations::CKorvaneCryptDlg dlg;
    dlg.SetProcessEnder([](int) {});
    ipc::CKorvanePipeLink link(dlg);
    ASSERT_TRUE(link.StartRequestServer());

    RequestConnection connection;
    for (std::int32_t first : {1, 0}) {
        ASSERT_TRUE(connection.Send(ipc::kMessageStop, first));
        // The stop returns: the next request on the same connection is served.
        ASSERT_TRUE(connection.Send(ipc::kMessagePause, 0));
        auto answer = connection.Answer(10s);
        ASSERT_TRUE(answer) << "the connection hangs after a stop with no job";
        EXPECT_EQ(answer->Type(), ipc::kMessagePause);
        EXPECT_EQ(answer->FirstNumber(), 0);
    }
    ASSERT_TRUE(connection.Send(ipc::kMessageResume, 4));
    auto answer = connection.Answer(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->FirstNumber(), 0);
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
    for (bool silent : {false, true}) {
        support::App().silentMode = silent;
        RequestConnection connection;
        ASSERT_TRUE(connection.Send(ipc::kMessageOpenPath, 1, sandbox.Path("a.txt")));
        auto answer = connection.Answer(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->FirstNumber(), 0);
        EXPECT_EQ(answer->Text(), sandbox.Path("a.txt"));
    }
    support::App().silentMode = false;
    EXPECT_FALSE(dlg.HasWorker());
    EXPECT_FALSE(dlg.job.operationActive.load());
    EXPECT_FALSE(testenv::Exists(sandbox.Path("a_txt.KRVN")));
}
