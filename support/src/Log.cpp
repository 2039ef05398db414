#include "support/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "LogPlace.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Env.h"
#include "platform/File.h"
#include "platform/Guard.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "platform/ProgramDir.h"
#include "platform/Text.h"
#include "support/Settings.h"

namespace support {

const char* const kLogSeparator =
    "==========================================================================";

namespace {

struct LogState {
    std::mutex initMutex;
    std::atomic<bool> levelRead{false};
    std::atomic<std::uint32_t> level{0};
    std::mutex pathMutex;
    std::string path;
};

LogState& State() {
    static LogState state;
    return state;
}

// Set while this thread reads the level, so a diagnostic raised by that read
// (a corrupt registry file) is written without waiting for the level itself.
thread_local bool tReadingLevel = false;

std::uint32_t ConfiguredLevel() {
    LogState& s = State();
    if (tReadingLevel)
        return 0;
    if (!s.levelRead.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.initMutex);
        if (!s.levelRead.load(std::memory_order_relaxed)) {
            tReadingLevel = true;
            // A fault while reading counts as an unreadable value: log everything.
            std::uint32_t level = 0;
            platform::RunGuarded([&] {
                KORVANE_FAULT_POINT("dwLoggingLevel");
                level = ReadLoggingLevel();
            });
            tReadingLevel = false;
            s.level.store(level);
            s.levelRead.store(true, std::memory_order_release);
        }
    }
    return s.level.load();
}

bool Dropped(std::uint32_t configured, std::uint32_t level) {
    if (configured == 1)
        return level < 1;
    if (configured == 2)
        return level < 2;
    return false;
}

constexpr char kLogFileName[] = "KRVANECRYPTUTILITY.LOG";

std::string ComputeLogPath() {
    const std::string folder = platform::ProgramFolder();
    if (folder.empty())
        return {};
    // One level; a failure shows when the file is opened.
    platform::CreateFolder(platform::JoinPath(folder, "Log"));
    const std::string chosen = ChooseLogPath(folder);
    if (chosen != UserLogPath())
        return chosen;
    const std::string userFolder = chosen.substr(0, platform::LastSeparator(chosen));
    if (detail::PrepareUserLogFolder(userFolder))
        return chosen;
    // Nowhere to keep them: entries are dropped at the program's log.
    return platform::JoinPath(platform::JoinPath(folder, "Log"), kLogFileName);
}

// Each %s takes the next argument in turn; "%%" is one '%'; anything else is
// kept as written, so a stray conversion can never read a missing argument.
std::string Format(const char* message, const char* a, const char* b) {
    const char* args[2] = {a, b};
    int next = 0;
    std::string out;
    for (const char* p = message; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < 2 && args[next])
                out += args[next];
            ++next;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out.push_back('%');
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

void InstallDiagnosticSink() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::SetDiagnosticSink(
            [](const std::string& message) { WriteLog(message.c_str(), nullptr, nullptr, 2); });
    });
}

const bool gSinkInstalled = (InstallDiagnosticSink(), true);

}  // namespace

std::string ChooseLogPath(const std::string& programFolder) {
    if (programFolder.empty())
        return {};
    const std::string logFolder = platform::JoinPath(programFolder, "Log");
    const std::string programLog = platform::JoinPath(logFolder, kLogFileName);
    if (detail::ProgramLogWritable(programFolder, logFolder, programLog))
        return programLog;
    const std::string userLog = UserLogPath();
    return userLog.empty() ? programLog : userLog;
}

std::string LogFilePath() {
    LogState& s = State();
    std::lock_guard lock(s.pathMutex);
    if (s.path.empty())
        s.path = ComputeLogPath();
    return s.path;
}

void ResetLogCacheForTests() {
    LogState& s = State();
    std::lock_guard lock(s.initMutex);
    s.levelRead.store(false);
    std::lock_guard pathLock(s.pathMutex);
    s.path.clear();
}

}  // namespace support

void WriteLog(const char* message, const char* firstArgument, const char* secondArgument,
              std::uint32_t level) {
    try {
        (void)support::gSinkInstalled;
        if (support::Dropped(support::ConfiguredLevel(), level))
            return;
        const std::string path = support::LogFilePath();
        if (path.empty()) {
            platform::ShowMessageBox("Error in GetModulePath", "Korvane",
                                     platform::MessageKind::Error);
            return;
        }
        std::string text;
        if (message) {
            if (!firstArgument && !secondArgument)
                text = message;
            else if (firstArgument)
                text = support::Format(message, firstArgument, secondArgument);
            else
                text = support::Format(message, secondArgument, nullptr);
        }
        const platform::LocalTime date = platform::NowLocal();
        const platform::LocalTime time = platform::NowLocal();
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "[%02d/%02d/%02d %02d:%02d:%02d] [KRVANECRYPTUTI] ",
                      date.month, date.day, date.year % 100, time.hour, time.minute, time.second);
        const std::string line = stamp + platform::EscapeControls(text) + "\r\n";
        // Not through File::Write: injected write faults are for the data
        // path, and the log must keep working while a test simulates a full
        // disk. Never through a planted link, never blocking on a planted
        // FIFO; the log names the user's files, so a new one is private. One
        // write per entry: appends from other threads and processes stay
        // whole lines.
        platform::AppendToFile(path, line);
    } catch (...) {
        // The entry is dropped; logging never fails its caller.
    }
}
