#pragma once
// The processor-fault guard. A routine runs its body under RunGuarded; a
// processor fault raised by that body on the calling thread (an access
// violation, a stack overflow, an arithmetic fault, an illegal instruction, a
// bus error) is caught, the fault is described in a FaultRecord, the
// installed fault reporter (the crash-dump writer) is called with it, then the
// routine's own fault handler runs and RunGuarded gives false. Faults outside
// any guard keep the system's default action: the process dies of them.
//
// How a fault is caught is the system's own: on POSIX systems signal handlers
// for SIGSEGV, SIGBUS, SIGFPE and SIGILL; on Windows a vectored exception
// handler that acts on processor-fault exception codes only (never on C++
// throws, breakpoints or other software exceptions). Either way the handler
// only copies the fault's details (its numbers, address, registers, the
// faulting thread's stack) into the guard's own record and jumps back to
// RunGuarded; the reporter and the routine's handler run after the jump, in
// ordinary thread context, so they may log, allocate and take locks. What is
// and is not safe about resuming is described in docs/ARCHITECTURE.md
// ("Processor-fault guard"); in short: whatever the body held at the fault
// (heap memory, handles, locks, half-updated objects) is abandoned, so a
// guarded body keeps its results in storage owned outside the body and
// commits them only after RunGuarded gave true.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace platform {

enum class FaultKind { AccessViolation, Arithmetic, IllegalInstruction, BusError };

struct FaultRecord {
    struct Register {
        const char* name;  // a string literal
        std::uint64_t value;
    };
    static constexpr std::size_t kMaxRegisters = 40;
    static constexpr std::size_t kMaxFrames = 64;
    static constexpr std::size_t kMaxMachineState = 2048;

    FaultKind kind = FaultKind::AccessViolation;  // a stack overflow is an access violation
    // The system's own numbers for the fault (SignalName and FaultCodeName
    // name them): the signal and its si_code on POSIX systems; on Windows the
    // exception code and, for an access violation or a failed paged-in read,
    // the access (0 read, 1 write, 8 execute).
    int signal = 0;
    int code = 0;
    std::uintptr_t address = 0;      // the faulting address (or instruction); 0 when sent
    std::uintptr_t instruction = 0;  // where the fault happened (0 when unknown)
    std::int64_t processId = 0;
    std::int64_t threadId = 0;        // the faulting thread
    bool sentBySelf = false;          // raised by the process itself (raise, tgkill), not the CPU
    bool captureInterrupted = false;  // a second fault hit while the handler was capturing
    std::size_t registerCount = 0;
    Register registers[kMaxRegisters] = {};
    std::size_t frameCount = 0;
    // The faulting thread's stack from the faulting instruction outwards (the
    // handler's own frames left out).
    void* frames[kMaxFrames] = {};
    // The system's own account of the fault for a dump writer of the same
    // system: on Windows the exception record and the processor context, in
    // that order, each at 16-byte alignment (what MiniDumpWriteDump takes).
    // Empty elsewhere.
    std::size_t machineStateSize = 0;
    alignas(16) unsigned char machineState[kMaxMachineState] = {};
};

// The name of FaultRecord::signal: "SIGSEGV" and so on ("signal" for
// others); on Windows "EXCEPTION_ACCESS_VIOLATION" and so on ("exception").
const char* SignalName(int signal);
// A short name of FaultRecord::code ("SEGV_MAPERR"...; on Windows "read",
// "write" or "execute"); "" when unknown.
const char* FaultCodeName(int signal, int code);

// Called on the faulting thread after the jump back, before the routine's own
// handler. A plain function pointer: set once at start-up.
using FaultReporter = void (*)(const FaultRecord& fault);
void SetFaultReporter(FaultReporter reporter);
FaultReporter GetFaultReporter();

// Installs the fault handlers (once per process; later calls do nothing) and
// preloads what they need. RunGuarded calls it too.
void InstallFaultHandlers();

namespace detail {
using GuardedCall = void (*)(void* context);
// Runs call(context) under a guard frame of this thread. True when it
// returned (or threw: the exception passes through); false after a fault,
// with *fault filled.
bool RunProtected(GuardedCall call, void* context, FaultRecord* fault);
void ReportFault(const FaultRecord& fault);

template <class F>
void Invoke(void* context) {
    (*static_cast<std::remove_reference_t<F>*>(context))();
}
}  // namespace detail

// Runs body under the guard. True when body completed; false when it faulted,
// after the reporter and then onFault(const FaultRecord&) (or onFault()) ran.
template <class Body, class OnFault>
bool RunGuarded(Body&& body, OnFault&& onFault) {
    FaultRecord fault;
    if (detail::RunProtected(&detail::Invoke<Body>, &body, &fault))
        return true;
    detail::ReportFault(fault);
    if constexpr (std::is_invocable_v<OnFault&, const FaultRecord&>)
        onFault(static_cast<const FaultRecord&>(fault));
    else
        onFault();
    return false;
}

template <class Body>
bool RunGuarded(Body&& body) {
    return RunGuarded(std::forward<Body>(body), [] {});
}

// True while the calling thread is inside a guarded body.
bool InsideGuard();

// Fault points: test binaries only. KORVANE_FAULT_POINT(name) compiles to
// nothing unless KORVANE_FAULT_POINTS is defined, which only the *_faultpoints
// variants of the libraries (built for the crash tests) define. There it
// raises the armed kind of fault when a test armed the point by name.
// The next `times` hits of the point fault (process-wide).
void ArmFaultPoint(const char* name, FaultKind kind = FaultKind::AccessViolation, int times = 1);
void DisarmAllFaultPoints();
// Raises a real fault of the given kind on the calling thread.
[[gnu::noinline]] void RaiseFault(FaultKind kind);
namespace detail {
void HitFaultPoint(const char* name);
}

}  // namespace platform

#ifdef KORVANE_FAULT_POINTS
#define KORVANE_FAULT_POINT(name) ::platform::detail::HitFaultPoint(name)
#else
#define KORVANE_FAULT_POINT(name) ((void)0)
#endif
