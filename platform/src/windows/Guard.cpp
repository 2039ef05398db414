// The guard on Windows: a vectored exception handler and a jump back to the
// guarded call.
//
// The handler sees every exception of the process before any frame-based
// handler does, C++ throws (code 0x20474343) included. It acts only on
// processor-fault codes, and only on a thread inside a guard; everything else
// goes on to the usual handlers. It copies the fault into the guard's record,
// then lets the system resume the thread in JumpBack, on a small stack inside
// the guard's own frame, which jumps to RunProtected. So the system finishes
// its exception dispatch normally, and a stack overflow is left behind on a
// stack that still has room.
#include "platform/Guard.h"

#include <windows.h>

#include <malloc.h>
#include <setjmp.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace platform {

namespace {

// Set by RaiseException on the systems that mark software exceptions.
constexpr DWORD kSoftwareOriginate = 0x80;
constexpr DWORD kFloatMultipleFaults = 0xC00002B4;
constexpr DWORD kFloatMultipleTraps = 0xC00002B5;
constexpr DWORD kDeviceDataError = 0xC000009C;  // STATUS_DEVICE_DATA_ERROR
// Room for the exception dispatch and the handler when the stack overflows.
constexpr ULONG kStackGuarantee = 64 * 1024;

struct Frame {
    jmp_buf jump;
    FaultRecord* record;
    Frame* previous;
    volatile LONG capturing;
    volatile DWORD code;
    // The stack JumpBack runs on.
    alignas(16) unsigned char resumeStack[4096];
};

// The exception record and the context as the dump writer takes them.
struct MachineState {
    EXCEPTION_RECORD record;
    CONTEXT context;
};
static_assert(sizeof(MachineState) <= FaultRecord::kMaxMachineState);
static_assert(alignof(MachineState) <= 16);

// The thread's innermost guard frame, in a system TLS slot: reading it takes
// no lock and allocates nothing, whatever the faulting code held.
std::atomic<DWORD> gSlot{TLS_OUT_OF_INDEXES};
std::once_flag gInstallOnce;
thread_local bool tStackGuaranteed = false;

Frame* Top() {
    const DWORD slot = gSlot.load(std::memory_order_acquire);
    if (slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    const DWORD savedError = GetLastError();  // TlsGetValue clears it
    Frame* frame = static_cast<Frame*>(TlsGetValue(slot));
    SetLastError(savedError);
    return frame;
}

void SetTop(Frame* frame) {
    TlsSetValue(gSlot.load(std::memory_order_acquire), frame);
}

bool IsProcessorFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
        case kFloatMultipleFaults:
        case kFloatMultipleTraps:
            return true;
        default:
            return false;
    }
}

FaultKind KindOf(DWORD code) {
    switch (code) {
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return FaultKind::BusError;
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
            return FaultKind::IllegalInstruction;
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return FaultKind::AccessViolation;
        default:
            return FaultKind::Arithmetic;
    }
}

void CaptureRegisters(FaultRecord& r, const CONTEXT& c) {
    const FaultRecord::Register registers[] = {
        {"RAX", c.Rax},     {"RBX", c.Rbx}, {"RCX", c.Rcx},    {"RDX", c.Rdx},  {"RSI", c.Rsi},
        {"RDI", c.Rdi},     {"RBP", c.Rbp}, {"RSP", c.Rsp},    {"R8", c.R8},    {"R9", c.R9},
        {"R10", c.R10},     {"R11", c.R11}, {"R12", c.R12},    {"R13", c.R13},  {"R14", c.R14},
        {"R15", c.R15},     {"RIP", c.Rip}, {"EFL", c.EFlags}, {"CS", c.SegCs}, {"SS", c.SegSs},
        {"MXCSR", c.MxCsr},
    };
    static_assert(sizeof(registers) / sizeof(registers[0]) <= FaultRecord::kMaxRegisters);
    r.registerCount = 0;
    for (const auto& reg : registers)
        r.registers[r.registerCount++] = reg;
}

// Walks the faulting thread's stack with the unwind tables every x64 function
// carries (a function without an entry is a leaf: its return address is at
// the stack pointer). Reading a smashed stack may fault again; the handler
// then ends the capture (captureInterrupted).
void CaptureFrames(FaultRecord& r, const CONTEXT& faulting) {
    CONTEXT context = faulting;
    r.frameCount = 0;
    while (r.frameCount < FaultRecord::kMaxFrames && context.Rip != 0) {
        r.frames[r.frameCount++] = reinterpret_cast<void*>(context.Rip);
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function) {
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
        } else {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context,
                             &handlerData, &establisher, nullptr);
        }
    }
}

[[noreturn, gnu::noinline]] void JumpBack(Frame* frame) {
    longjmp(frame->jump, 1);
}

// The thread goes on in JumpBack(frame) on the frame's own stack, as if it
// had just been called there.
void ResumeInJumpBack(Frame* frame, CONTEXT& context) {
    std::uintptr_t top =
        reinterpret_cast<std::uintptr_t>(frame->resumeStack) + sizeof(frame->resumeStack);
    top &= ~std::uintptr_t{15};
    top -= 32;                             // the caller's shadow space
    top -= 8;                              // and its return address
    *reinterpret_cast<DWORD64*>(top) = 0;  // ends a walk of this stack
    context.Rsp = top;
    context.Rip = reinterpret_cast<DWORD64>(&JumpBack);
    context.Rcx = reinterpret_cast<DWORD64>(frame);
    context.EFlags &= ~DWORD{0x400 | 0x40000};  // direction and alignment-check flags
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& exception = *info->ExceptionRecord;
    if (!IsProcessorFault(exception.ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    Frame* frame = Top();
    if (!frame)
        return EXCEPTION_CONTINUE_SEARCH;  // the system's default: the process ends
    FaultRecord& r = *frame->record;
    if (frame->capturing) {
        // Faulted again while capturing: keep what was captured and leave.
        r.captureInterrupted = true;
        ResumeInJumpBack(frame, *info->ContextRecord);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    frame->capturing = 1;
    frame->code = exception.ExceptionCode;
    const CONTEXT& context = *info->ContextRecord;
    r.kind = KindOf(exception.ExceptionCode);
    r.signal = static_cast<int>(exception.ExceptionCode);
    const bool memoryFault = exception.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                             exception.ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
    if (memoryFault && exception.NumberParameters >= 2) {
        r.code = static_cast<int>(exception.ExceptionInformation[0]);
        r.address = static_cast<std::uintptr_t>(exception.ExceptionInformation[1]);
    } else {
        r.code = 0;
        r.address = reinterpret_cast<std::uintptr_t>(exception.ExceptionAddress);
    }
    r.instruction = static_cast<std::uintptr_t>(context.Rip);
    r.processId = GetCurrentProcessId();
    r.threadId = GetCurrentThreadId();
    r.sentBySelf = (exception.ExceptionFlags & kSoftwareOriginate) != 0;
    CaptureRegisters(r, context);
    auto* state = new (r.machineState) MachineState;
    state->record = exception;
    state->record.ExceptionRecord = nullptr;  // a nested record is not copied
    state->context = context;
    r.machineStateSize = sizeof(MachineState);
    CaptureFrames(r, context);
    ResumeInJumpBack(frame, *info->ContextRecord);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

const char* SignalName(int signal) {
    switch (static_cast<DWORD>(signal)) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW:
            return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case EXCEPTION_IN_PAGE_ERROR:
            return "EXCEPTION_IN_PAGE_ERROR";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "EXCEPTION_PRIV_INSTRUCTION";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_INT_OVERFLOW:
            return "EXCEPTION_INT_OVERFLOW";
        case EXCEPTION_FLT_DENORMAL_OPERAND:
            return "EXCEPTION_FLT_DENORMAL_OPERAND";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case EXCEPTION_FLT_INEXACT_RESULT:
            return "EXCEPTION_FLT_INEXACT_RESULT";
        case EXCEPTION_FLT_INVALID_OPERATION:
            return "EXCEPTION_FLT_INVALID_OPERATION";
        case EXCEPTION_FLT_OVERFLOW:
            return "EXCEPTION_FLT_OVERFLOW";
        case EXCEPTION_FLT_STACK_CHECK:
            return "EXCEPTION_FLT_STACK_CHECK";
        case EXCEPTION_FLT_UNDERFLOW:
            return "EXCEPTION_FLT_UNDERFLOW";
        case kFloatMultipleFaults:
            return "STATUS_FLOAT_MULTIPLE_FAULTS";
        case kFloatMultipleTraps:
            return "STATUS_FLOAT_MULTIPLE_TRAPS";
        default:
            return "exception";
    }
}

const char* FaultCodeName(int signal, int code) {
    const auto exception = static_cast<DWORD>(signal);
    if (exception != EXCEPTION_ACCESS_VIOLATION && exception != EXCEPTION_IN_PAGE_ERROR)
        return "";
    switch (code) {
        case 0:
            return "read";
        case 1:
            return "write";
        case 8:
            return "execute";
        default:
            return "";
    }
}

void InstallFaultHandlers() {
    std::call_once(gInstallOnce, [] {
        gSlot.store(TlsAlloc(), std::memory_order_release);
        AddVectoredExceptionHandler(1, &OnException);
    });
}

bool InsideGuard() {
    return Top() != nullptr;
}

namespace detail {

bool RunProtected(GuardedCall call, void* context, FaultRecord* fault) {
    InstallFaultHandlers();
    if (!tStackGuaranteed) {
        ULONG size = kStackGuarantee;
        SetThreadStackGuarantee(&size);
        tStackGuaranteed = true;
    }
    Frame frame;
    frame.record = fault;
    frame.previous = Top();
    frame.capturing = 0;
    frame.code = 0;
    // Restores the caller's frame on every way out: return, jump back, throw.
    struct Pop {
        Frame* frame;
        ~Pop() { SetTop(frame->previous); }
    } pop{&frame};
    SetTop(&frame);
    // No frame given: the jump back restores registers and unwinds nothing
    // (the body's frames are abandoned, as the header says).
    if (_setjmp(frame.jump, nullptr) != 0) {
        if (frame.code == EXCEPTION_STACK_OVERFLOW)
            _resetstkoflw();  // the stack's guard page again, for the next overflow
        return false;
    }
    call(context);
    return true;
}

}  // namespace detail

__attribute__((noinline)) void RaiseFault(FaultKind kind) {
    switch (kind) {
        case FaultKind::AccessViolation: {
            volatile int* volatile target = nullptr;
            *target = 1;
            break;
        }
        case FaultKind::Arithmetic: {
            volatile int zero = 0;
            volatile int value = 1;
            value = value / zero;
            break;
        }
        case FaultKind::IllegalInstruction:
            asm volatile("ud2");
            break;
        case FaultKind::BusError: {
            // No processor fault gives this code from user mode: the system
            // raises it when a page of a mapped file cannot be read in. It is
            // raised here in the same form (a read of the address that failed).
            static volatile char unreadable;
            const ULONG_PTR arguments[] = {0, reinterpret_cast<ULONG_PTR>(&unreadable),
                                           ULONG_PTR{kDeviceDataError}};
            RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, arguments);
            break;
        }
    }
}

}  // namespace platform
