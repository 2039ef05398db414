#pragma once
// The processor-fault guard. A routine runs its body under RunGuarded; a
// SIGSEGV, SIGBUS, SIGFPE or SIGILL raised by that body on the calling thread
// is caught, the fault is described in a FaultRecord, the installed fault
// reporter (the crash-dump writer) is called with it, then the routine's own
// fault handler runs and RunGuarded gives false. Faults outside any guard keep
// the default action: the process dies by the signal.
//
// The signal handler only copies the fault's details (signal, address,
// registers, the faulting thread's backtrace) into the guard's own record
// and jumps back to RunGuarded; the reporter and the routine's handler run
// after the jump, in ordinary thread context, so they may log, allocate and
// take locks. What is and is not safe about resuming is described in
// docs/ARCHITECTURE.md ("Processor-fault guard"); in short: whatever the body
// held at the fault (heap memory, descriptors, locks, half-updated objects)
// is abandoned, so a guarded body keeps its results in storage owned outside
// the body and commits them only after RunGuarded gave true.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace platform {

struct FaultRecord {
    struct Register {
        const char* name;  // a string literal
        std::uint64_t value;
    };
    static constexpr std::size_t kMaxRegisters = 40;
    static constexpr std::size_t kMaxFrames = 64;

    int signal = 0;
    int code = 0;                    // si_code
    std::uintptr_t address = 0;      // si_addr: the faulting address (or instruction); 0 when sent
    std::uintptr_t instruction = 0;  // where the fault happened (0 when unknown)
    pid_t processId = 0;
    pid_t threadId = 0;               // the faulting thread
    bool sentBySelf = false;          // raised by the process itself (raise, tgkill), not the CPU
    bool captureInterrupted = false;  // a second fault hit while the handler was capturing
    std::size_t registerCount = 0;
    Register registers[kMaxRegisters] = {};
    std::size_t frameCount = 0;
    // The faulting thread's stack from the faulting instruction outwards (the
    // handler's own frames left out).
    void* frames[kMaxFrames] = {};
};

// "SIGSEGV" and so on; "signal" for others.
const char* SignalName(int signal);
// A short name of a fault's si_code ("SEGV_MAPERR"...); "" when unknown.
const char* FaultCodeName(int signal, int code);

// Called on the faulting thread after the jump back, before the routine's own
// handler. A plain function pointer: set once at start-up.
using FaultReporter = void (*)(const FaultRecord& fault);
void SetFaultReporter(FaultReporter reporter);
FaultReporter GetFaultReporter();

// Installs the signal handlers (once per process; later calls do nothing) and
// preloads what the handler needs. RunGuarded calls it too.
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
enum class FaultKind { AccessViolation, Arithmetic, IllegalInstruction, BusError };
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
