// The processor-fault guard on Windows: which exceptions it turns into the
// routine's failure path, on which thread, and what it leaves to the system.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "WindowsTestSupport.h"
#include "platform/Guard.h"

namespace {

using platform::FaultKind;
using platform::FaultRecord;

// Clears the fault reporter before each test, so one set by an earlier test cannot count this
// test's faults.
class WindowsGuardTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetFaultReporter(nullptr); }
};

// Counts reporter calls. It is atomic because a reporter may run on any thread that faults.
std::atomic<int> gReports{0};
void CountingReporter(const FaultRecord&) {
    ++gReports;
}

TEST_F(WindowsGuardTest, EachFaultTakesTheFailurePathWithTheSystemsAccountOfIt) {
    const struct {
        FaultKind kind;
        DWORD code;
        const char* name;
    } cases[] = {
        {FaultKind::AccessViolation, EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
        {FaultKind::Arithmetic, EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {FaultKind::IllegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION,
         "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {FaultKind::BusError, EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    };
    platform::SetFaultReporter(&CountingReporter);
    gReports = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRecord record;
        bool handled = false;
        // RunGuarded returns false when the body faulted and hands the fault record to the
        // handler.
        const bool completed = platform::RunGuarded([&] { platform::RaiseFault(c.kind); },
                                                    [&](const FaultRecord& fault) {
                                                        handled = true;
                                                        record = fault;
                                                    });
        EXPECT_FALSE(completed);
        EXPECT_TRUE(handled);
        EXPECT_EQ(record.kind, c.kind);
        // On Windows, record.signal holds the exception code, which SignalName turns back into its
        // name.
        EXPECT_EQ(static_cast<DWORD>(record.signal), c.code);
        EXPECT_STREQ(platform::SignalName(record.signal), c.name);
        EXPECT_EQ(record.processId, static_cast<std::int64_t>(GetCurrentProcessId()));
        EXPECT_EQ(record.threadId, static_cast<std::int64_t>(GetCurrentThreadId()));
        EXPECT_NE(record.instruction, 0u);
        EXPECT_GT(record.registerCount, 0u);
        EXPECT_GT(record.frameCount, 1u);  // the faulting function and its callers
        // The first captured frame is the faulting instruction itself.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record.frames[0]), record.instruction);
        EXPECT_FALSE(record.captureInterrupted);
        // The exception record and the context, for a minidump.
        ASSERT_GE(record.machineStateSize, sizeof(EXCEPTION_RECORD) + sizeof(CONTEXT));
        // The machine state starts with the EXCEPTION_RECORD, followed by the CONTEXT, which is
        // large enough for a minidump.
        const auto* exception = reinterpret_cast<const EXCEPTION_RECORD*>(record.machineState);
        EXPECT_EQ(exception->ExceptionCode, c.code);
        // After the fault, this thread is no longer inside a guard.
        EXPECT_FALSE(platform::InsideGuard());
        // The next guarded call runs normally.
        EXPECT_TRUE(platform::RunGuarded([] {}));
    }
    // One report per fault across the four cases. The fault-free guarded calls added none.
    EXPECT_EQ(gReports.load(), 4);

    // An access violation says what was tried where.
    FaultRecord record;
    platform::RunGuarded([] { platform::RaiseFault(FaultKind::AccessViolation); },
                         [&](const FaultRecord& fault) { record = fault; });
    // The test expects RaiseFault's access violation to be a write to address 0.
    EXPECT_STREQ(platform::FaultCodeName(record.signal, record.code), "write");
    EXPECT_EQ(record.address, 0u);
}

TEST_F(WindowsGuardTest, NestedGuardsCatchAtTheInnermostAndCxxExceptionsPassThrough) {
    int innerFaults = 0, outerFaults = 0;
    // The inner guard takes the first fault. After it returns, the outer guard is still active and
    // takes the arithmetic fault.
    const bool outer = platform::RunGuarded(
        [&] {
            const bool inner = platform::RunGuarded(
                [] { platform::RaiseFault(FaultKind::AccessViolation); }, [&] { ++innerFaults; });
            EXPECT_FALSE(inner);
            // Leaving the inner guard restores the outer one, not "no guard".
            EXPECT_TRUE(platform::InsideGuard());
            // A throw caught inside the body is no fault (the handler sees it go by).
            try {
                throw std::runtime_error("inside");
            } catch (const std::runtime_error&) {
            }
            platform::RaiseFault(FaultKind::Arithmetic);
        },
        [&] { ++outerFaults; });
    EXPECT_FALSE(outer);
    EXPECT_EQ(innerFaults, 1);
    EXPECT_EQ(outerFaults, 1);
    EXPECT_FALSE(platform::InsideGuard());

    // A C++ exception leaves RunGuarded as a normal throw, and the guard state is cleared on the
    // way out.
    EXPECT_THROW(platform::RunGuarded([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(platform::InsideGuard());
    EXPECT_TRUE(platform::RunGuarded([] {}));
}

TEST_F(WindowsGuardTest, RepeatedFaultsOnSeveralThreadsAreEachHandledOnTheirOwnThread) {
    constexpr int kThreads = 4;
    constexpr int kFaults = 50;
    std::atomic<int> handled{0};
    std::atomic<int> wrongThread{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto self = static_cast<std::int64_t>(GetCurrentThreadId());
            for (int i = 0; i < kFaults; ++i) {
                // Each thread alternates fault kinds. For example, thread 0 raises Arithmetic at
                // i=0 and AccessViolation at i=1.
                const FaultKind kind =
                    (i + t) % 2 ? FaultKind::AccessViolation : FaultKind::Arithmetic;
                platform::RunGuarded([kind] { platform::RaiseFault(kind); },
                                     [&](const FaultRecord& fault) {
                                         ++handled;
                                         // Counts any handler call that ran on a thread other than
                                         // the one that faulted.
                                         wrongThread += fault.threadId != self;
                                     });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(handled.load(), kThreads * kFaults);
    EXPECT_EQ(wrongThread.load(), 0);
}

// Depth starts at 0 and only rises, so -1 is never reached and the recursion runs until the stack
// overflows. The volatile keeps the compiler from proving that.
volatile int gStopDepth = -1;
[[gnu::noinline]] int Recurse(int depth) {
    // Each level uses a 512-byte volatile frame, and its byte is added after the call returns, so
    // the recursion cannot become a loop or a tail call.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == gStopDepth)
        return 0;
    return Recurse(depth + 1) + frame[0];
}

// The guard asks for room to handle an overflow (SetThreadStackGuarantee)
// and gives the stack its guard page back afterwards (_resetstkoflw).
TEST_F(WindowsGuardTest, StackOverflowIsCaughtAndSoIsTheNextOne) {
    if (wintest::UnderWine())
        GTEST_SKIP() << "Wine raises a stack overflow on the stack's last page, keeps no room "
                        "for the handler (SetThreadStackGuarantee) and ends the thread";
    std::vector<DWORD> codes;
    // Runs on a fresh thread and overflows twice, to show the stack is usable again for the second
    // overflow.
    std::thread worker([&] {
        for (int i = 0; i < 2; ++i) {
            platform::RunGuarded(
                [] { Recurse(0); },
                [&](const FaultRecord& f) { codes.push_back(static_cast<DWORD>(f.signal)); });
        }
    });
    worker.join();
    EXPECT_EQ(codes, (std::vector<DWORD>{EXCEPTION_STACK_OVERFLOW, EXCEPTION_STACK_OVERFLOW}));
}

TEST_F(WindowsGuardTest, SoftwareExceptionsOtherThanFaultsAreLeftToTheirHandlers) {
    // A program's own exception code raised inside a guard is not the
    // guard's: the handlers after it get it (here one of the test's).
    static std::atomic<int> seen{0};
    // Registered with 0, so it runs after the vectored handlers already installed. It handles only
    // its own code and resumes execution after RaiseException.
    PVOID catcher = AddVectoredExceptionHandler(0, [](EXCEPTION_POINTERS* info) -> LONG {
        if (info->ExceptionRecord->ExceptionCode != 0xE0000001)
            return EXCEPTION_CONTINUE_SEARCH;
        ++seen;
        return EXCEPTION_CONTINUE_EXECUTION;
    });
    const bool completed = platform::RunGuarded([] { RaiseException(0xE0000001, 0, 0, nullptr); },
                                                [] { ADD_FAILURE() << "taken for a fault"; });
    RemoveVectoredExceptionHandler(catcher);
    // The body ran to its end, because the handler continued execution, and the guard's failure
    // handler never ran.
    EXPECT_TRUE(completed);
    EXPECT_EQ(seen.load(), 1);
}

TEST(WindowsGuardDeathTest, FaultOutsideAnyGuardEndsTheProcessWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no guard active, the process ends with the raw exception code. SetErrorMode keeps a
    // fault dialog from blocking the child process.
    EXPECT_EXIT(
        {
            SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
            platform::InstallFaultHandlers();
            // A guard that has ended leaves nothing behind.
            platform::RunGuarded([] { platform::RaiseFault(FaultKind::AccessViolation); });
            platform::RaiseFault(FaultKind::AccessViolation);
        },
        ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)), "");
}

TEST(WindowsGuardDeathTest, FaultInTheRoutinesOwnHandlerIsNotGuarded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fault inside the failure handler is not caught by the same guard. The process ends with
    // the handler's code, not the body's.
    EXPECT_EXIT(
        {
            SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
            platform::RunGuarded([] { platform::RaiseFault(FaultKind::AccessViolation); },
                                 [] { platform::RaiseFault(FaultKind::Arithmetic); });
        },
        ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_INT_DIVIDE_BY_ZERO)), "");
}

}  // namespace
