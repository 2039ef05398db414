/*
 * Tests the job's hooks one at a time on the shared fixture: how crypter results become report
 * statuses, how window mode and a headless view answer, how the manual-reset event and thread gate
 * keep their state, that the checksum roll-back leaves containers alone, and that applying the
 * operation type clears the job and the window. Each test drives the fixture's dlg directly and
 * reads its results from report, view and the sandbox.
 */
#include <filesystem>
#include <thread>

#include "OpsTestSupport.h"
#include "engine/Checksum.h"

namespace {

using operations::StatusCode;

// Adds nothing to the fixture; each test uses its dlg, report, view and sandbox.
class JobHooksTest : public opstest::OpsTest {};

TEST_F(JobHooksTest, CrypterResultsAsStatuses) {
    struct Case {
        int result;
        StatusCode code;
    };
    // Results 1, 2, 4 and 5 all map to the same ItemFailed status; only 6 to 9 have statuses of
    // their own.
    const Case cases[] = {{6, StatusCode::AlreadyEncrypted}, {7, StatusCode::NotContainer},
                          {8, StatusCode::PasswordMismatch}, {9, StatusCode::Cancelled},
                          {1, StatusCode::ItemFailed},       {2, StatusCode::ItemFailed},
                          {4, StatusCode::ItemFailed},       {5, StatusCode::ItemFailed}};
    for (const auto& c : cases) {
        // Each call must append one status with the path as text and value 1; the checks read only
        // the last entry, so a call that appended nothing would leave the previous case's code
        // there.
        dlg.SendStatustoUI(c.result, "/d/x.KRVN");
        ASSERT_FALSE(report.Statuses().empty());
        EXPECT_EQ(report.Statuses().back().code, c.code) << c.result;
        EXPECT_EQ(report.Statuses().back().text, "/d/x.KRVN");
        EXPECT_EQ(report.Statuses().back().value, 1);
    }
    const auto count = report.Statuses().size();
    dlg.SendStatustoUI(0, "/d/x.KRVN");
    EXPECT_EQ(report.Statuses().size(), count);  // success reports nothing

    // Major version in the high half and minor in the low half: 0x00020005 must be reported as
    // "2.5".
    dlg.crypter.containerVersion = 0x00020005;
    dlg.SendStatustoUI(10, "/d/x.KRVN");
    EXPECT_EQ(report.Statuses().back().code, StatusCode::VersionMismatch);
    EXPECT_EQ(report.Statuses().back().text, "2.5");  // the version, not the path
}

TEST_F(JobHooksTest, WindowModeReportsAlwaysSucceedAndStayInside) {
    dlg.SetStatusReport(nullptr);
    // With no status report set, every code from 6 to 32 must still return true.
    for (int code = 6; code <= 32; ++code) {
        EXPECT_TRUE(dlg.SendMessage2UI("x", static_cast<StatusCode>(code), 1));
    }
    // With nobody to answer, a headless view says no to a question and gives empty text for the
    // save dialog and the controls.
    operations::HeadlessJobView headless;
    EXPECT_FALSE(headless.ShowMessage(operations::ViewMessage::Question, "Stop?"));
    EXPECT_EQ(headless.SaveAsDialog("/d/x"), "");
    EXPECT_EQ(headless.GetControlText(operations::control::kStart), "");
}

TEST(ManualResetEventTest, StaysSetUntilReset) {
    operations::ManualResetEvent event;
    // Before any Set a timed wait fails; after Set even a zero wait succeeds, since only Reset
    // clears the event.
    EXPECT_FALSE(event.WaitFor(std::chrono::milliseconds(10)));
    std::thread setter([&] { event.Set(); });
    event.Wait();
    setter.join();
    EXPECT_TRUE(event.WaitFor(std::chrono::milliseconds(0)));  // still set
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

TEST(ThreadGateTest, SuspensionsNest) {
    operations::ThreadGate gate;
    // Two Suspends need two Resumes; an extra Resume leaves the count at zero.
    gate.Suspend();
    gate.Suspend();
    gate.Resume();
    EXPECT_EQ(gate.SuspendCount(), 1);
    gate.Resume();
    gate.Resume();  // resuming an open gate changes nothing
    EXPECT_EQ(gate.SuspendCount(), 0);
    EXPECT_TRUE(gate.Pass());
    gate.Suspend();
    // Pass blocks on the suspended gate until the other thread's Terminate releases it with false;
    // after Rearm, Pass succeeds again.
    std::thread stopper([&] { gate.Terminate(); });
    EXPECT_FALSE(gate.Pass());  // released by Terminate, not by Resume
    stopper.join();
    gate.Rearm();
    EXPECT_TRUE(gate.Pass());
}

// Verification leaves the trailer in place, so the roll-back has nothing to
// do: it never writes to the name (which may hold anything by now) and never
// reports a restart for a container it did not change.
TEST_F(JobHooksTest, RollbackNeverWritesAndNeverFails) {
    const std::string container = sandbox.Path("x.KRVN");
    testenv::WriteFile(container, "KRVANEE and some container bytes without a trailer");
    const std::string before = testenv::ReadFile(container);
    // A checksum is set although the file has no trailer; for both operation types, the roll-back
    // must leave the file unchanged and create nothing at the missing name.
    dlg.crypter.trailerChecksum = 12345;
    for (const int type : {operations::kOperationEncrypt, operations::kOperationDecrypt}) {
        dlg.job.operationType = type;
        for (const std::string& path : {container, sandbox.Path("gone.KRVN")}) {
            dlg.job.workingContainer = path;
            EXPECT_TRUE(dlg.RollbackCheckSum()) << type << " " << path;
        }
    }
    EXPECT_EQ(testenv::ReadFile(container), before);
    EXPECT_FALSE(testenv::Exists(sandbox.Path("gone.KRVN")));
    EXPECT_EQ(LogText().find("### failed to rollback"), std::string::npos);
}

TEST_F(JobHooksTest, ResetControlsClearsTheJobAndTheWindow) {
    dlg.job.jobPath = "/d";
    dlg.job.workingContainer = "/d/x";
    dlg.job.accessDeniedShown = true;
    dlg.job.operationActive = true;
    // Every field is set away from its cleared value so that each reset shows; ApplyOperationType
    // must also empty the rows, disable Stop and record its own call.
    dlg.job.filesProcessed = 3;
    dlg.compressor.archiveCounters.chunksDone = 9;
    view.InsertRowAtTop("/d/x");
    dlg.job.operationType = operations::kOperationDecrypt;
    dlg.ApplyOperationType();
    EXPECT_EQ(dlg.job.jobPath, "");
    EXPECT_EQ(dlg.job.workingContainer, "");
    EXPECT_FALSE(dlg.job.accessDeniedShown);
    EXPECT_FALSE(dlg.job.operationActive);
    EXPECT_EQ(dlg.job.filesProcessed, 0u);
    EXPECT_EQ(dlg.compressor.archiveCounters.chunksDone, 0u);
    EXPECT_EQ(view.RowCount(), 0u);
    EXPECT_EQ(view.ProcessedCounter(), "0");
    EXPECT_FALSE(view.IsEnabled(operations::control::kStop));
    const auto entries = view.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "ApplyOperationType(0)"), entries.end());
}

}  // namespace
