// The guard on POSIX systems: signal handlers for SIGSEGV, SIGBUS, SIGFPE
// and SIGILL, and a jump back to the guarded call.
#include "platform/Guard.h"

#include <execinfo.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kAltStackSize = 128 * 1024;

struct Frame {
    sigjmp_buf jump;
    FaultRecord* record;
    Frame* previous;
    volatile sig_atomic_t capturing;
};

// Trivially constructed, so the signal handler reads it without any lazy
// initialisation.
thread_local Frame* tlsTop = nullptr;

// The alternate signal stack of a thread that entered a guard: a fault caused
// by running out of stack can only be handled on a stack of its own.
class AltStack {
  public:
    ~AltStack() {
        if (!base_)
            return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == Usable()) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(base_, size_);
    }

    void Ensure() {
        if (checked_)
            return;
        checked_ = true;
        stack_t current{};
        // Keep a stack someone else set up for this thread (the sanitizer
        // runtime does): it frees what it installed when the thread ends.
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return;
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size_ = kAltStackSize + page;
        void* base =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return;
        base_ = base;
        page_ = page;
        mprotect(base_, page_, PROT_NONE);  // overflowing the handler's stack faults at once
        stack_t stack{};
        stack.ss_sp = Usable();
        stack.ss_size = size_ - page_;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(base_, size_);
            base_ = nullptr;
        }
    }

  private:
    void* Usable() const { return static_cast<char*>(base_) + page_; }

    bool checked_ = false;
    void* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t page_ = 0;
};

thread_local AltStack tlsAltStack;

void CaptureRegisters(FaultRecord& r, const void* context) {
    if (!context)
        return;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    static const char* const kNames[] = {"R8",     "R9",  "R10",    "R11",     "R12", "R13",
                                         "R14",    "R15", "RDI",    "RSI",     "RBP", "RBX",
                                         "RDX",    "RAX", "RCX",    "RSP",     "RIP", "EFL",
                                         "CSGSFS", "ERR", "TRAPNO", "OLDMASK", "CR2"};
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == NGREG);
    for (int i = 0; i < NGREG; ++i)
        r.registers[i] = {kNames[i], static_cast<std::uint64_t>(uc->uc_mcontext.gregs[i])};
    r.registerCount = NGREG;
    r.instruction = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    static const char* const kNames[] = {"X0",  "X1",  "X2",  "X3",  "X4",  "X5",  "X6",  "X7",
                                         "X8",  "X9",  "X10", "X11", "X12", "X13", "X14", "X15",
                                         "X16", "X17", "X18", "X19", "X20", "X21", "X22", "X23",
                                         "X24", "X25", "X26", "X27", "X28", "X29", "X30"};
    std::size_t n = 0;
    for (; n < 31; ++n)
        r.registers[n] = {kNames[n], uc->uc_mcontext.regs[n]};
    r.registers[n++] = {"SP", uc->uc_mcontext.sp};
    r.registers[n++] = {"PC", uc->uc_mcontext.pc};
    r.registers[n++] = {"PSTATE", uc->uc_mcontext.pstate};
    r.registers[n++] = {"FAULT", uc->uc_mcontext.fault_address};
    r.registerCount = n;
    r.instruction = uc->uc_mcontext.pc;
#else
    (void)uc;
#endif
}

FaultKind KindOf(int signal) {
    switch (signal) {
        case SIGFPE:
            return FaultKind::Arithmetic;
        case SIGILL:
            return FaultKind::IllegalInstruction;
        case SIGBUS:
            return FaultKind::BusError;
        default:
            return FaultKind::AccessViolation;
    }
}

[[noreturn]] void JumpBack(Frame* frame) {
    siglongjmp(frame->jump, 1);
}

// Outside a guard the fault keeps its default action: the process dies by
// the signal (with a core where the system keeps one).
void DieByDefault(int signal) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // A fault from the processor is raised again when the handler returns.
}

// Only async-signal-safe work here: copies into the guard's record, then the
// jump. backtrace() is safe once libgcc is loaded (InstallFaultHandlers).
void OnFaultSignal(int signal, siginfo_t* info, void* context) {
    Frame* frame = tlsTop;
    const bool fromCpu = info && info->si_code > 0;
    const bool fromSelf = info && info->si_code == SI_TKILL && info->si_pid == getpid();
    // A signal sent by another process is no fault of the guarded body.
    if (!frame || !(fromCpu || fromSelf)) {
        DieByDefault(signal);
        return;
    }
    FaultRecord& r = *frame->record;
    if (frame->capturing) {
        // Faulted again while capturing (a smashed stack under backtrace):
        // keep what was captured and leave.
        r.captureInterrupted = true;
        JumpBack(frame);
    }
    frame->capturing = 1;
    r.kind = KindOf(signal);
    r.signal = signal;
    r.code = info->si_code;
    r.address = fromCpu ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    r.processId = getpid();
    r.threadId = static_cast<pid_t>(syscall(SYS_gettid));
    r.sentBySelf = !fromCpu;
    CaptureRegisters(r, context);
    const int frames = backtrace(r.frames, static_cast<int>(FaultRecord::kMaxFrames));
    r.frameCount = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    // Drop the handler's own frames: the unwinder reports the faulting
    // instruction itself right after the signal trampoline.
    for (std::size_t i = 0; r.instruction != 0 && i < r.frameCount; ++i) {
        if (reinterpret_cast<std::uintptr_t>(r.frames[i]) != r.instruction)
            continue;
        for (std::size_t j = i; j < r.frameCount; ++j)
            r.frames[j - i] = r.frames[j];
        r.frameCount -= i;
        break;
    }
    JumpBack(frame);
}

std::once_flag gInstallOnce;

}  // namespace

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

const char* FaultCodeName(int signal, int code) {
    switch (code) {
        case SI_USER:
            return "SI_USER";
        case SI_TKILL:
            return "SI_TKILL";
        case SI_QUEUE:
            return "SI_QUEUE";
        case SI_KERNEL:
            return "SI_KERNEL";
        default:
            break;
    }
    switch (signal) {
        case SIGSEGV:
            switch (code) {
                case SEGV_MAPERR:
                    return "SEGV_MAPERR";
                case SEGV_ACCERR:
                    return "SEGV_ACCERR";
                default:
                    return "";
            }
        case SIGBUS:
            switch (code) {
                case BUS_ADRALN:
                    return "BUS_ADRALN";
                case BUS_ADRERR:
                    return "BUS_ADRERR";
                case BUS_OBJERR:
                    return "BUS_OBJERR";
                default:
                    return "";
            }
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    return "FPE_INTDIV";
                case FPE_INTOVF:
                    return "FPE_INTOVF";
                case FPE_FLTDIV:
                    return "FPE_FLTDIV";
                case FPE_FLTOVF:
                    return "FPE_FLTOVF";
                case FPE_FLTUND:
                    return "FPE_FLTUND";
                case FPE_FLTRES:
                    return "FPE_FLTRES";
                case FPE_FLTINV:
                    return "FPE_FLTINV";
                case FPE_FLTSUB:
                    return "FPE_FLTSUB";
                default:
                    return "";
            }
        case SIGILL:
            switch (code) {
                case ILL_ILLOPC:
                    return "ILL_ILLOPC";
                case ILL_ILLOPN:
                    return "ILL_ILLOPN";
                case ILL_ILLADR:
                    return "ILL_ILLADR";
                case ILL_ILLTRP:
                    return "ILL_ILLTRP";
                case ILL_PRVOPC:
                    return "ILL_PRVOPC";
                case ILL_PRVREG:
                    return "ILL_PRVREG";
                case ILL_COPROC:
                    return "ILL_COPROC";
                case ILL_BADSTK:
                    return "ILL_BADSTK";
                default:
                    return "";
            }
        default:
            return "";
    }
}

void InstallFaultHandlers() {
    std::call_once(gInstallOnce, [] {
        // The first backtrace() loads libgcc (it allocates); do it here, not
        // in the handler.
        void* warmUp[2];
        backtrace(warmUp, 2);
        struct sigaction action {};
        action.sa_sigaction = &OnFaultSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int signal : kGuardedSignals)
            sigaction(signal, &action, nullptr);
    });
}

bool InsideGuard() {
    return tlsTop != nullptr;
}

namespace detail {

bool RunProtected(GuardedCall call, void* context, FaultRecord* fault) {
    InstallFaultHandlers();
    tlsAltStack.Ensure();
    Frame frame;
    frame.record = fault;
    frame.previous = tlsTop;
    frame.capturing = 0;
    // Restores the caller's frame on every way out: return, jump back, throw.
    struct Pop {
        Frame* frame;
        ~Pop() { tlsTop = frame->previous; }
    } pop{&frame};
    tlsTop = &frame;
    // The mask is not saved (no system call per guard): with SA_NODEFER and
    // an empty sa_mask the handler runs under the body's own mask, which the
    // jump then keeps.
    if (sigsetjmp(frame.jump, 0) != 0)
        return false;
    call(context);
    return true;
}

}  // namespace detail

// Real faults, not raise(): the sanitizers must not stop them first. The
// GNU attribute spelling is the one both GCC and clang accept.
__attribute__((noinline, no_sanitize("address", "undefined"))) void RaiseFault(FaultKind kind) {
    switch (kind) {
        case FaultKind::AccessViolation: {
            volatile int* volatile target = nullptr;
            *target = 1;
            break;
        }
        case FaultKind::Arithmetic: {
#if defined(__x86_64__) || defined(__i386__)
            volatile int zero = 0;
            volatile int value = 1;
            value = value / zero;
#else
            raise(SIGFPE);  // integer division does not trap here
#endif
            break;
        }
        case FaultKind::IllegalInstruction:
#if defined(__x86_64__) || defined(__i386__)
            asm volatile("ud2");
#elif defined(__aarch64__)
            asm volatile(".inst 0x00000000");
#else
            raise(SIGILL);
#endif
            break;
        case FaultKind::BusError: {
            // Touching a mapped page beyond the end of its file.
            const long page = sysconf(_SC_PAGESIZE);
            int fd = memfd_create("korvane-fault", 0);
            if (fd < 0) {
                raise(SIGBUS);
                break;
            }
            void* map = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                             MAP_SHARED, fd, 0);
            close(fd);
            if (map == MAP_FAILED) {
                raise(SIGBUS);
                break;
            }
            *static_cast<volatile char*>(map) = 1;
            munmap(map, static_cast<std::size_t>(page));
            break;
        }
    }
}

}  // namespace platform
