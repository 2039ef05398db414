// The processor-fault guard on its own: which faults it turns into the
// routine's failure path, on which thread, and what stays fatal.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "CrashFixture.h"

namespace {

using platform::FaultKind;
using platform::FaultRecord;

// Plain guard tests run without the dump writer.
class GuardTest : public ::testing::Test {
  protected:
    // Without a reporter the guard only recovers, so no dump writer or log folder is involved; all
    // fault points start disarmed.
    void SetUp() override {
        platform::SetFaultReporter(nullptr);
        platform::DisarmAllFaultPoints();
    }
    void TearDown() override { platform::DisarmAllFaultPoints(); }
};

TEST_F(GuardTest, EachFaultKindTakesTheFailurePathAndTheNextCallRuns) {
    const struct {
        FaultKind kind;
        int signal;
    } cases[] = {
        {FaultKind::AccessViolation, SIGSEGV},
        {FaultKind::Arithmetic, SIGFPE},
        {FaultKind::IllegalInstruction, SIGILL},
        {FaultKind::BusError, SIGBUS},
    };
    for (const auto& c : cases) {
        // Each kind is raised through the armed Sample point inside a guard whose handler copies
        // the record.
        SCOPED_TRACE(platform::SignalName(c.signal));
        platform::ArmFaultPoint("Sample", c.kind);
        int seen = 0;
        FaultRecord record;
        const bool completed = platform::RunGuarded([] { KORVANE_FAULT_POINT("Sample"); },
                                                    [&](const FaultRecord& fault) {
                                                        seen = fault.signal;
                                                        record = fault;
                                                    });
        EXPECT_FALSE(completed);
        EXPECT_EQ(seen, c.signal);
        // A processor fault is not counted as sent by the process itself, unlike raise() in a
        // later test.
        EXPECT_FALSE(record.sentBySelf);
        EXPECT_NE(record.instruction, 0u);
        EXPECT_GT(record.registerCount, 0u);
        EXPECT_GT(record.frameCount, 1u);  // the faulting function and its callers
        // Frame 0 of the backtrace is the faulting instruction itself.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record.frames[0]), record.instruction);
        // Leaving the guard, even through the failure path, clears the inside-guard state.
        EXPECT_FALSE(platform::InsideGuard());
        // Armed once: the same routine now completes.
        EXPECT_EQ(crashtest::GuardedSample(21), 42);
    }
}

TEST_F(GuardTest, NestedGuardsCatchAtTheInnermostAndExceptionsPassThrough) {
    int innerFaults = 0, outerFaults = 0;
    // The inner guard catches the first fault, after which the outer body goes on and raises a
    // second fault caught by the outer guard, so each handler runs once.
    const bool outer = platform::RunGuarded(
        [&] {
            EXPECT_TRUE(platform::InsideGuard());
            const bool inner = platform::RunGuarded(
                [] { platform::RaiseFault(FaultKind::AccessViolation); }, [&] { ++innerFaults; });
            EXPECT_FALSE(inner);
            EXPECT_TRUE(platform::InsideGuard());  // still inside the outer one
            platform::RaiseFault(FaultKind::Arithmetic);
        },
        [&] { ++outerFaults; });
    EXPECT_FALSE(outer);
    EXPECT_EQ(innerFaults, 1);
    EXPECT_EQ(outerFaults, 1);
    EXPECT_FALSE(platform::InsideGuard());

    // A C++ exception is not turned into the failure path: it passes out of RunGuarded, which
    // still clears the guard state.
    EXPECT_THROW(platform::RunGuarded([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(platform::InsideGuard());
    // Called without a handler, a body that ends normally returns true.
    EXPECT_TRUE(platform::RunGuarded([] {}));
}

TEST_F(GuardTest, FaultOnASecondThreadIsHandledOnThatThread) {
    std::atomic<pid_t> reportedThread{0};
    pid_t workerThread = 0;
    bool completed = true;
    std::thread worker([&] {
        workerThread = static_cast<pid_t>(syscall(SYS_gettid));
        completed =
            platform::RunGuarded([] { platform::RaiseFault(FaultKind::AccessViolation); },
                                 [&](const FaultRecord& f) { reportedThread = f.threadId; });
    });
    worker.join();
    EXPECT_FALSE(completed);
    // The handler runs on the faulting thread, so the record names the worker's id, not the main
    // thread's.
    EXPECT_EQ(reportedThread.load(), workerThread);
    EXPECT_NE(workerThread, static_cast<pid_t>(syscall(SYS_gettid)));
}

// Depth starts at 0 and only grows, so -1 is never matched and Recurse runs until the stack is
// used up; being volatile, the value must be read on every call.
volatile int gStopDepth = -1;
[[gnu::noinline]] int Recurse(int depth) {
    // 512 bytes per call use the stack quickly, and adding frame[0] after the recursive call keeps
    // it from being a tail call.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == gStopDepth)
        return 0;
    return Recurse(depth + 1) + frame[0];
}

TEST_F(GuardTest, StackOverflowIsCaughtOnTheSignalStack) {
    int signal = 0;
    // Runs on a fresh thread; the handler can only run on a stack apart from the exhausted one.
    std::thread worker([&] {
        platform::RunGuarded([] { Recurse(0); }, [&](const FaultRecord& f) { signal = f.signal; });
    });
    worker.join();
    EXPECT_EQ(signal, SIGSEGV);
}

TEST_F(GuardTest, SignalRaisedByTheBodyItselfCounts) {
    FaultRecord record;
    EXPECT_FALSE(
        platform::RunGuarded([] { raise(SIGFPE); }, [&](const FaultRecord& f) { record = f; }));
    EXPECT_EQ(record.signal, SIGFPE);
    EXPECT_TRUE(record.sentBySelf);
    // A self-sent signal carries no fault address.
    EXPECT_EQ(record.address, 0u);
}

TEST(GuardDeathTest, FaultOutsideAnyGuardEndsTheProcess) {
    // The threadsafe style runs the statement in a re-executed child process, needed when the test
    // process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        FaultKind kind;
        int signal;
    } cases[] = {{FaultKind::AccessViolation, SIGSEGV}, {FaultKind::Arithmetic, SIGFPE}};
    for (const auto& c : cases) {
        // The child installs the guard, survives a fault inside a guard, and then must die by the
        // signal of an unguarded fault.
        EXPECT_EXIT(
            {
                testenv::Sandbox sandbox(false);
                support::InstallCrashGuard();
                // A guard that has ended leaves nothing behind.
                platform::RunGuarded([] { platform::RaiseFault(FaultKind::AccessViolation); });
                platform::RaiseFault(c.kind);
            },
            ::testing::KilledBySignal(c.signal), "");
    }
}

TEST(GuardDeathTest, FaultInTheRoutinesOwnHandlerIsNotGuarded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fault raised in the failure handler is outside the guard's protection and kills the
    // process.
    EXPECT_EXIT(platform::RunGuarded([] { platform::RaiseFault(FaultKind::AccessViolation); },
                                     [] { platform::RaiseFault(FaultKind::AccessViolation); }),
                ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
