// Crash dumps on Windows: a minidump (MiniDumpWriteDump) made from the
// exception record and processor context the guard copied, so a debugger
// shows the faulting thread at the fault. It carries the text summary of
// the POSIX dump (docs/ARCHITECTURE.md, "Dump format"; [modules] in place of
// [maps]) as its comment stream.
#include "DumpContent.h"

#include <windows.h>

#include <dbghelp.h>
#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Text.h"

namespace support::detail {

namespace {

using platform::FaultRecord;

// The guard's copy of the fault as it lays it out in FaultRecord::machineState.
struct MachineState {
    EXCEPTION_RECORD record;
    CONTEXT context;
};
static_assert(sizeof(MachineState) <= FaultRecord::kMaxMachineState);

[[gnu::format(printf, 2, 3)]] void Line(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
    out.push_back('\n');
}

std::string Narrow(const wchar_t* text, std::size_t size) {
    return platform::Utf16ToUtf8(std::u16string(text, text + size));
}

// "module+0xoffset" of a code address; "?" outside any module.
std::string WhereIs(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return "?";
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::string name = n ? Narrow(path, n) : "?";
    name = name.substr(name.find_last_of("\\/") + 1);
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address) -
                                                  reinterpret_cast<std::uintptr_t>(module)));
    return name + offset;
}

void ModuleLines(std::string& out) {
    HMODULE modules[512];
    DWORD bytes = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes))
        return;
    const DWORD count = std::min<DWORD>(bytes / sizeof(HMODULE), 512);
    for (DWORD i = 0; i < count; ++i) {
        MODULEINFO info{};
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(modules[i], path, MAX_PATH);
        if (!GetModuleInformation(GetCurrentProcess(), modules[i], &info, sizeof info))
            continue;
        const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        Line(out, "0x%016llx-0x%016llx %s", static_cast<unsigned long long>(base),
             static_cast<unsigned long long>(base + info.SizeOfImage),
             n ? Narrow(path, n).c_str() : "?");
    }
}

std::string DumpText(const FaultRecord& fault, const platform::LocalTime& now) {
    std::string out;
    Line(out, "KORVANE CRASH DUMP 1");
    Line(out, "time: %04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
         now.minute, now.second);
    Line(out, "process: %lld", static_cast<long long>(fault.processId));
    Line(out, "thread: %lld", static_cast<long long>(fault.threadId));
    Line(out, "signal: 0x%08x %s", static_cast<unsigned>(fault.signal),
         platform::SignalName(fault.signal));
    Line(out, "code: %d %s", fault.code, platform::FaultCodeName(fault.signal, fault.code));
    Line(out, "origin: %s", fault.sentBySelf ? "raised" : "processor");
    Line(out, "address: 0x%016llx", static_cast<unsigned long long>(fault.address));
    Line(out, "instruction: 0x%016llx", static_cast<unsigned long long>(fault.instruction));
    Line(out, "capture: %s", fault.captureInterrupted ? "interrupted" : "complete");
    Line(out, "[registers]");
    for (std::size_t i = 0; i < fault.registerCount; ++i)
        Line(out, "%s 0x%016llx", fault.registers[i].name,
             static_cast<unsigned long long>(fault.registers[i].value));
    Line(out, "[backtrace]");
    for (std::size_t i = 0; i < fault.frameCount; ++i)
        Line(out, "#%u 0x%016llx %s", static_cast<unsigned>(i),
             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(fault.frames[i])),
             WhereIs(fault.frames[i]).c_str());
    Line(out, "[modules]");
    ModuleLines(out);
    Line(out, "[end]");
    return out;
}

}  // namespace

std::optional<long> WriteDumpContent(platform::File& file, const FaultRecord& fault,
                                     const platform::LocalTime& now) {
    KORVANE_FAULT_POINT("CreateMiniDump");
    const std::u16string summary = platform::Utf8ToUtf16(DumpText(fault, now));
    MINIDUMP_USER_STREAM comment{};
    comment.Type = CommentStreamW;
    comment.BufferSize = static_cast<ULONG>((summary.size() + 1) * sizeof(char16_t));
    comment.Buffer = const_cast<char16_t*>(summary.c_str());
    MINIDUMP_USER_STREAM_INFORMATION streams{1, &comment};

    // The fault's own record and context when the guard copied them; the
    // dump then shows the faulting thread where it faulted.
    MachineState state{};
    EXCEPTION_POINTERS pointers{};
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    const bool haveState = fault.machineStateSize == sizeof(MachineState);
    if (haveState) {
        std::memcpy(&state, fault.machineState, sizeof state);
        pointers.ExceptionRecord = &state.record;
        pointers.ContextRecord = &state.context;
        exception.ThreadId = static_cast<DWORD>(fault.threadId);
        exception.ExceptionPointers = &pointers;
        exception.ClientPointers = FALSE;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file.Descriptor()));
    // The threads' stacks, the modules and the fault: what resolving the
    // crash needs, without the process's memory (it holds the user's data).
    if (MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), handle, MiniDumpNormal,
                          haveState ? &exception : nullptr, &streams, nullptr))
        return std::nullopt;
    const DWORD error = GetLastError();
    return static_cast<long>(error ? error : ERROR_WRITE_FAULT);
}

}  // namespace support::detail
