// Crash dumps on POSIX systems: plain text (docs/ARCHITECTURE.md, "Dump
// format"), the stack as backtrace_symbols gives it and the process's map of
// modules to resolve it with.
#include "DumpContent.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace support::detail {

namespace {

using platform::FaultRecord;

// Writes the dump text; remembers the first write error.
class DumpWriter {
  public:
    // Keeps a reference to the file, which must outlive the writer.
    explicit DumpWriter(platform::File& file) : file_(file) {}

    // Argument 2 is the format because argument 1 is the implicit this; the compiler checks the
    // remaining arguments against it.
    [[gnu::format(printf, 2, 3)]] void Line(const char* format, ...) {
        char buffer[512];
        va_list args;
        va_start(args, format);
        // One byte less than the buffer is passed so that, after clamping, the newline still fits;
        // n is the length wanted, which may exceed what was stored.
        int n = std::vsnprintf(buffer, sizeof buffer - 1, format, args);
        va_end(args);
        if (n < 0)
            return;
        // For example, n = 600 stores 510 characters, the newline goes at index 510, and 511 bytes
        // are written; longer lines are cut, never overrun.
        std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 2);
        buffer[length++] = '\n';
        Raw(buffer, length);
    }

    void Raw(const void* data, std::size_t size) {
        // After the first failure every later write is skipped, so Error reports only that first
        // failure.
        if (error_ || size == 0)
            return;
        if (!file_.WriteAll(data, size)) {
            error_ = file_.LastError();
            // A failed write with no recorded system error still counts, as a generic I/O error.
            if (!error_)
                error_ = platform::SystemError::Of(platform::ErrorKind::Io);
        }
    }

    platform::SystemError Error() const { return error_; }

  private:
    platform::File& file_;
    platform::SystemError error_;
};

void WriteDumpText(DumpWriter& out, const FaultRecord& fault, const platform::LocalTime& now) {
    out.Line("KORVANE CRASH DUMP 1");
    out.Line("time: %04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
             now.minute, now.second);
    out.Line("process: %d", static_cast<int>(fault.processId));
    out.Line("thread: %d", static_cast<int>(fault.threadId));
    out.Line("signal: %d %s", fault.signal, platform::SignalName(fault.signal));
    out.Line("code: %d %s", fault.code, platform::FaultCodeName(fault.signal, fault.code));
    out.Line("origin: %s", fault.sentBySelf ? "raised" : "processor");
    out.Line("address: 0x%016llx", static_cast<unsigned long long>(fault.address));
    out.Line("instruction: 0x%016llx", static_cast<unsigned long long>(fault.instruction));
    out.Line("capture: %s", fault.captureInterrupted ? "interrupted" : "complete");

    out.Line("[registers]");
    for (std::size_t i = 0; i < fault.registerCount; ++i)
        out.Line("%s 0x%016llx", fault.registers[i].name,
                 static_cast<unsigned long long>(fault.registers[i].value));

    KORVANE_FAULT_POINT("CreateMiniDump");
    out.Line("[backtrace]");
    const int frames = static_cast<int>(fault.frameCount);
    // backtrace_symbols returns one malloc'd block or null; on null each frame is written with its
    // address only, and std::free(nullptr) does nothing.
    char** symbols = frames > 0 ? backtrace_symbols(fault.frames, frames) : nullptr;
    for (int i = 0; i < frames; ++i) {
        if (symbols)
            out.Line("#%d %p %s", i, fault.frames[i], symbols[i]);
        else
            out.Line("#%d %p", i, fault.frames[i]);
    }
    std::free(symbols);

    out.Line("[maps]");
    platform::File maps = platform::File::Open("/proc/self/maps", platform::OpenMode::Read);
    char chunk[4096];
    long long n = 0;
    // The map is copied as read until end of file or a read error; if it cannot be opened, the
    // section is empty.
    while (maps.IsOpen() && (n = maps.Read(chunk, sizeof chunk)) > 0)
        out.Raw(chunk, static_cast<std::size_t>(n));
    out.Line("[end]");
}

}  // namespace

std::optional<long> WriteDumpContent(platform::File& file, const FaultRecord& fault,
                                     const platform::LocalTime& now) {
    DumpWriter out(file);
    WriteDumpText(out, fault, now);
    // The error's number is returned; nullopt means every write succeeded.
    if (out.Error())
        return out.Error().Code();
    return std::nullopt;
}

}  // namespace support::detail
