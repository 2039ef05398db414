// Crash dumps on Windows are minidumps: the fault as the exception of the
// faulting thread, and the text summary as the comment stream.
#include <windows.h>

#include <dbghelp.h>

#include <thread>

#include "CrashFixture.h"
#include "platform/Text.h"

namespace {

using crashtest::CrashTest;
using crashtest::GuardedSample;
using platform::FaultKind;

// What a test reads back from a minidump.
struct Minidump {
    // Set only when the file starts with the "MDMP" signature; the other fields stay zero or false
    // when their stream is absent.
    bool valid = false;
    DWORD exceptionThread = 0;
    DWORD exceptionCode = 0;
    bool hasThreads = false;
    bool hasModules = false;
    std::string summary;  // the comment stream, as UTF-8
};

// Reads the whole file into memory and looks up streams with MiniDumpReadDumpStream on that
// buffer.
Minidump ReadMinidump(const std::string& path) {
    std::vector<std::uint8_t> bytes = testenv::ReadBytes(path);
    Minidump dump;
    if (bytes.size() < 4 || std::string(bytes.begin(), bytes.begin() + 4) != "MDMP")
        return dump;
    dump.valid = true;
    void* stream = nullptr;
    ULONG size = 0;
    // The size check keeps a truncated exception stream from being read past its end.
    if (MiniDumpReadDumpStream(bytes.data(), ExceptionStream, nullptr, &stream, &size) &&
        size >= sizeof(MINIDUMP_EXCEPTION_STREAM)) {
        const auto* exception = static_cast<const MINIDUMP_EXCEPTION_STREAM*>(stream);
        dump.exceptionThread = exception->ThreadId;
        dump.exceptionCode = exception->ExceptionRecord.ExceptionCode;
    }
    // The same stream and size outputs are reused; only whether each list exists is recorded.
    dump.hasThreads =
        MiniDumpReadDumpStream(bytes.data(), ThreadListStream, nullptr, &stream, &size) != FALSE;
    dump.hasModules =
        MiniDumpReadDumpStream(bytes.data(), ModuleListStream, nullptr, &stream, &size) != FALSE;
    if (MiniDumpReadDumpStream(bytes.data(), CommentStreamW, nullptr, &stream, &size)) {
        // The comment stream is UTF-16 of size bytes, so 10 bytes give 5 units. Trailing NULs are
        // stripped before conversion so ends_with checks see the text's real end.
        const auto* text = static_cast<const char16_t*>(stream);
        std::u16string units(text, text + size / sizeof(char16_t));
        while (!units.empty() && units.back() == u'\0')
            units.pop_back();
        dump.summary = platform::Utf16ToUtf8(units);
    }
    return dump;
}

TEST_F(CrashTest, FaultInGuardedRoutineLeavesAMinidumpOfTheFaultWithItsSummary) {
    SetDefaultAppFolder();
    WriteLog("start", 2);
    platform::ArmFaultPoint("Sample", FaultKind::AccessViolation);
    // The armed fault fires in the first call, which returns -1; the second call runs normally and
    // returns 4, and only one dump appears.
    EXPECT_EQ(GuardedSample(1), -1);
    EXPECT_EQ(GuardedSample(2), 4);

    const auto dumps = NewDumps();
    ASSERT_EQ(dumps.size(), 1u);
    const Minidump dump = ReadMinidump(LogFolder() + "/" + dumps[0]);
    ASSERT_TRUE(dump.valid);
    // The dump's exception belongs to the faulting thread, which here is the test thread itself.
    EXPECT_EQ(dump.exceptionThread, GetCurrentThreadId());
    EXPECT_EQ(dump.exceptionCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_TRUE(dump.hasThreads);
    EXPECT_TRUE(dump.hasModules);

    const std::string& text = dump.summary;
    // The summary is line-oriented: header, process, thread, signal with its name, registers, a
    // backtrace whose frames carry module offsets, a module list and a closing "[end]" line.
    EXPECT_TRUE(text.starts_with("KORVANE CRASH DUMP 1\ntime: ")) << text;
    EXPECT_NE(text.find("\nprocess: " + std::to_string(GetCurrentProcessId()) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nthread: " + std::to_string(GetCurrentThreadId()) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nsignal: 0xc0000005 EXCEPTION_ACCESS_VIOLATION\n"), std::string::npos);
    EXPECT_NE(text.find("\nRIP 0x"), std::string::npos);
    EXPECT_NE(text.find("\n[backtrace]\n#0 0x"), std::string::npos);
    EXPECT_NE(text.find(".exe+0x"), std::string::npos);  // frames named by their module
    EXPECT_NE(text.find("\n[modules]\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n[end]\n")) << text;
}

TEST_F(CrashTest, MinidumpOfAFaultOnASecondThreadHasThatThreadsException) {
    SetDefaultAppFolder();
    WriteLog("start", 2);
    DWORD faulting = 0;
    std::thread worker([&] {
        // The id is captured inside the worker and read only after join, so the write is visible.
        faulting = GetCurrentThreadId();
        platform::ArmFaultPoint("Sample", FaultKind::Arithmetic);
        EXPECT_EQ(GuardedSample(1), -1);
    });
    worker.join();
    const auto dumps = NewDumps();
    ASSERT_EQ(dumps.size(), 1u);
    const Minidump dump = ReadMinidump(LogFolder() + "/" + dumps[0]);
    EXPECT_EQ(dump.exceptionThread, faulting);
    // An arithmetic fault arrives as an integer divide-by-zero exception.
    EXPECT_EQ(dump.exceptionCode, static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO));
    EXPECT_NE(dump.summary.find("\nthread: " + std::to_string(faulting) + "\n"), std::string::npos);
}

}  // namespace
