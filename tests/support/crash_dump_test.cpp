// The dump writer and the dump folder's housekeeping, driven by real faults
// inside a guarded routine.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <thread>

#include "CrashFixture.h"
#include "platform/Clock.h"

namespace {

using crashtest::CrashTest;
using crashtest::GuardedSample;
using crashtest::kCrashLine;
using platform::FaultKind;

// Sets a file's modification time (the dumps' creation time) to a local time.
void SetLocalTime(const std::string& path, int hour, int minute = 0) {
    // Builds a local time on one fixed day, so files set by this helper differ only in hour and
    // minute, and their age follows the hour passed in: 9 is older than 10, which is older than
    // 11.
    std::tm tm{};
    tm.tm_year = 2015 - 1900;
    tm.tm_mon = 6;
    tm.tm_mday = 14;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // A negative tm_isdst lets mktime work out whether daylight saving applies, so the hour given
    // is the wall-clock hour on that day.
    tm.tm_isdst = -1;
    const timespec when{std::mktime(&tm), 0};
    // The first entry sets the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {when, when};
    // AT_SYMLINK_NOFOLLOW sets the times on a link itself rather than on its target; an ASSERT in
    // a void helper returns only from the helper, so the calling test carries on after a failure
    // here.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Splits text at each newline; a final newline adds no empty entry, while two in a row do:
// a\n\nb\n gives "a", "", "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

TEST_F(CrashTest, FaultInGuardedRoutineLeavesADumpAndTheProgramGoesOn) {
    SetDefaultAppFolder();
    WriteLog("before", 2);  // the log folder exists, as it does in a running program
    // Armed once, so only the first GuardedSample call below faults and returns -1, while the
    // second runs through and returns 4 for input 2.
    platform::ArmFaultPoint("Sample", FaultKind::AccessViolation);
    EXPECT_EQ(GuardedSample(1), -1);
    EXPECT_EQ(GuardedSample(2), 4);

    // The crash line and the routine's exception line follow the earlier entry in that order, with
    // no dump failure line between them.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"before", kCrashLine, "### Exception in CSample::Run"}));
    const auto dumps = NewDumps();
    ASSERT_EQ(dumps.size(), 1u);
    const std::string text = testenv::ReadFile(LogFolder() + "/" + dumps[0]);
    const auto lines = Lines(text);
    // More than ten lines are needed before lines[10] is read below; lines[8] is left unchecked.
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "KORVANE CRASH DUMP 1");
    // The name's time stamp is the dump's own time.
    const std::string stamp = dumps[0].substr(7, 15);  // YYYYmmdd_HHMMSS
    EXPECT_EQ(lines[1], "time: " + stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" +
                            stamp.substr(6, 2) + " " + stamp.substr(9, 2) + ":" +
                            stamp.substr(11, 2) + ":" + stamp.substr(13, 2));
    EXPECT_EQ(lines[2], "process: " + std::to_string(getpid()));
    EXPECT_EQ(lines[3], "thread: " + std::to_string(syscall(SYS_gettid)));
    EXPECT_EQ(lines[4], "signal: 11 SIGSEGV");
    EXPECT_EQ(lines[5], "code: 1 SEGV_MAPERR");
    EXPECT_EQ(lines[6], "origin: processor");
    EXPECT_EQ(lines[7], "address: 0x0000000000000000");
    EXPECT_EQ(lines[9], "capture: complete");
    EXPECT_EQ(lines[10], "[registers]");
#if defined(__x86_64__)
    // On x86-64 the register block must hold the instruction pointer as 16 lower-case hex digits
    // on a line of its own.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\nRIP 0x[0-9a-f]{16}\n)")));
#endif
    // The backtrace starts at the faulting instruction, inside RaiseFault.
    std::smatch frame;
    // Captures the address of frame #0 as printed, with its 0x prefix and without leading zeros.
    ASSERT_TRUE(std::regex_search(text, frame, std::regex(R"(\[backtrace\]\n#0 (0x[0-9a-f]+) )")));
    // The instruction line pads the address to 16 hex digits: a frame printed as 0x4011a0 has 6
    // digits, so 10 zeros are added and the search is for instruction: 0x00000000004011a0.
    EXPECT_NE(text.find("instruction: 0x" + std::string(16 - (frame[1].length() - 2), '0') +
                        frame[1].str().substr(2)),
              std::string::npos);
    // At least one caller frame follows the faulting one.
    EXPECT_NE(text.find("\n#1 "), std::string::npos);
    // The memory map is copied whole: some executable mapping and the stack.
    const auto maps = text.find("\n[maps]\n");
    ASSERT_NE(maps, std::string::npos);
    // Searches from the [maps] header on, so only a mapping with read and execute permission at or
    // after that section counts.
    EXPECT_TRUE(std::regex_search(text.substr(maps), std::regex(R"(r-xp .*\n)")));
    EXPECT_NE(text.find("[stack]", maps), std::string::npos);
    // A complete dump ends with the [end] line; later tests use this same check to tell full dumps
    // from cut-short ones.
    EXPECT_TRUE(text.ends_with("\n[end]\n"));
}

TEST_F(CrashTest, HousekeepingLeavesOnlyTheNewestEarlierDump) {
    SetDefaultAppFolder();
    WriteLog("start", 2);
    const std::string folder = LogFolder();
    // Names deliberately out of time order: the creation time decides.
    testenv::WriteFile(folder + "/a.dmp", "eleven");
    SetLocalTime(folder + "/a.dmp", 11);
    // An upper-case extension still marks a dump file: OLD.DMP is removed below.
    testenv::WriteFile(folder + "/OLD.DMP", "ten");
    SetLocalTime(folder + "/OLD.DMP", 10);
    testenv::WriteFile(folder + "/z.dmp", "nine");
    SetLocalTime(folder + "/z.dmp", 9);
    ASSERT_EQ(chmod((folder + "/z.dmp").c_str(), 0444), 0);  // read-only goes too
    // Other files are never touched, however old.
    testenv::WriteFile(folder + "/trace.dat", "trace");
    SetLocalTime(folder + "/trace.dat", 8);
    testenv::WriteFile(folder + "/notes.doc", "notes");
    SetLocalTime(folder + "/notes.doc", 8);
    // The log file is made old as well; it must survive, since only dump files are cleared.
    SetLocalTime(folder + "/KRVANECRYPTUTILITY.LOG", 8);

    platform::ArmFaultPoint("Sample", FaultKind::Arithmetic);
    // An arithmetic fault this time, whose dump reports SIGFPE.
    EXPECT_EQ(GuardedSample(1), -1);

    const auto dumps = NewDumps();
    ASSERT_EQ(dumps.size(), 1u);
    // After housekeeping only the newest earlier dump, a.dmp at hour 11, stays beside the new one;
    // OLD.DMP and the read-only z.dmp are gone, and the non-dump files are kept.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"KRVANECRYPTUTILITY.LOG", dumps[0],
                                                             "a.dmp", "notes.doc", "trace.dat"}));
    // The kept dump's content is left as it was, not rewritten.
    EXPECT_EQ(testenv::ReadFile(folder + "/a.dmp"), "eleven");
    EXPECT_EQ(testenv::ReadFile(folder + "/trace.dat"), "trace");
    EXPECT_EQ(testenv::ReadFile(folder + "/notes.doc"), "notes");
    EXPECT_NE(testenv::ReadFile(folder + "/" + dumps[0]).find("signal: 8 SIGFPE"),
              std::string::npos);
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"start", kCrashLine, "### Exception in CSample::Run"}));

    // The next crash keeps just the previous one and itself.
    platform::SleepMs(1100);  // a different second, so a second dump name
    platform::ArmFaultPoint("Sample");
    EXPECT_EQ(GuardedSample(1), -1);
    const auto after = NewDumps();
    ASSERT_EQ(after.size(), 2u);
    // The first new dump is now the newest earlier one and stays, while a.dmp, older than it, is
    // removed.
    EXPECT_EQ(after[0], dumps[0]);
    EXPECT_FALSE(testenv::Exists(folder + "/a.dmp"));
}

TEST_F(CrashTest, WithoutAUsableFolderOnlyTheLogTellsOfTheCrash) {
    const struct {
        const char* name;
        std::function<void(CrashTest&)> setUp;
        std::vector<std::string> dumpLines;  // logged between the crash and the handler lines
    } cases[] = {
        {"no AppFolder", [](CrashTest&) {}, {}},
        {"empty AppFolder", [](CrashTest& t) { t.SetAppFolder(""); }, {}},
        {"no dump folder",
         [](CrashTest& t) { t.SetAppFolder(t.Box().Path("elsewhere/")); },
         {"### Failed to create dump file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh sandbox, so files from the previous case cannot leak in.
        FreshSandbox();
        WriteLog("start", 2);
        // An old dump that housekeeping would have removed.
        testenv::WriteFile(LogFolder() + "/KRVANE_20150714_090000.dmp", "old");
        testenv::WriteFile(LogFolder() + "/KRVANE_20150714_100000.dmp", "old");
        SetLocalTime(LogFolder() + "/KRVANE_20150714_090000.dmp", 9);
        c.setUp(*this);
        platform::ArmFaultPoint("Sample");
        EXPECT_EQ(GuardedSample(1), -1);
        std::vector<std::string> expected{"start", kCrashLine};
        expected.insert(expected.end(), c.dumpLines.begin(), c.dumpLines.end());
        expected.push_back("### Exception in CSample::Run");
        EXPECT_EQ(LogMessages(), expected);
        // The log folder is exactly as before the crash: no dump was added and no old dump
        // removed.
        EXPECT_EQ(FolderNames(LogFolder()),
                  (std::vector<std::string>{"KRVANECRYPTUTILITY.LOG", "KRVANE_20150714_090000.dmp",
                                            "KRVANE_20150714_100000.dmp"}));
        // Nothing, not even the missing elsewhere/ folder, is created in the program folder.
        EXPECT_EQ(FolderNames(Box().ProgramDir()), (std::vector<std::string>{"Log"}));
        // The routine still runs normally after the dump was skipped: input 3 gives 6.
        EXPECT_EQ(GuardedSample(3), 6);
    }
}

TEST_F(CrashTest, FolderWithoutTrailingSeparatorStillHoldsTheDump) {
    SetAppFolder(Box().ProgramDir());
    WriteLog("start", 2);
    platform::ArmFaultPoint("Sample");
    EXPECT_EQ(GuardedSample(1), -1);
    // The dump still lands in the folder NewDumps looks in.
    EXPECT_EQ(NewDumps().size(), 1u);
}

TEST_F(CrashTest, TwoCrashesWithinOneSecondLeaveOneDumpTheLaterOne) {
    SetDefaultAppFolder();
    WriteLog("start", 2);
    // Retried until both faults fall within one second of the clock.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto before = platform::NowLocal();
        platform::ArmFaultPoint("Sample", FaultKind::AccessViolation);
        EXPECT_EQ(GuardedSample(1), -1);
        platform::ArmFaultPoint("Sample", FaultKind::IllegalInstruction);
        EXPECT_EQ(GuardedSample(1), -1);
        const auto after = platform::NowLocal();
        // Differing seconds or minutes mean the two dumps may carry different names, so the
        // attempt is discarded.
        if (before.second != after.second || before.minute != after.minute) {
            for (const auto& name : NewDumps())
                platform::RemoveFile(LogFolder() + "/" + name);
            continue;
        }
        const auto dumps = NewDumps();
        // Both faults in one second give one dump name, so the second dump replaces the first and
        // only its SIGILL report remains.
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_NE(testenv::ReadFile(LogFolder() + "/" + dumps[0]).find("signal: 4 SIGILL"),
                  std::string::npos);
        return;
    }
    FAIL() << "no two faults within one second";
}

TEST_F(CrashTest, DumpOfAFaultOnASecondThreadNamesThatThread) {
    SetDefaultAppFolder();
    WriteLog("start", 2);
    platform::ArmFaultPoint("Sample");
    long workerThread = 0;
    int result = 0;
    // The fault happens on a worker thread; its kernel thread id is taken on that thread to
    // compare with the dump's thread line.
    std::thread worker([&] {
        workerThread = syscall(SYS_gettid);
        result = GuardedSample(5);
    });
    worker.join();
    EXPECT_EQ(result, -1);
    const auto dumps = NewDumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(testenv::ReadFile(LogFolder() + "/" + dumps[0])
                  .find("\nthread: " + std::to_string(workerThread) + "\n"),
              std::string::npos);
    // The main thread's later call completes, returning 10 for input 5.
    EXPECT_EQ(GuardedSample(5), 10);
}

TEST_F(CrashTest, SimultaneousFaultsOnTwoThreadsWriteWholeDumpsOneAtATime) {
    SetDefaultAppFolder();
    WriteLog("start", 2);
    // The third argument arms the point for two hits, one per thread.
    platform::ArmFaultPoint("Sample", FaultKind::AccessViolation, 2);
    std::atomic<int> ready{0};
    int results[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            // Busy-waits until both threads have started, so both reach the fault point at nearly
            // the same time.
            while (ready.load() < 2) {
            }
            results[i] = GuardedSample(i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(results[0], -1);
    EXPECT_EQ(results[1], -1);
    const auto messages = LogMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kCrashLine), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "### Exception in CSample::Run"), 2);
    const auto dumps = NewDumps();
    // One or two dumps: two faults in the same second share one name.
    ASSERT_GE(dumps.size(), 1u);
    ASSERT_LE(dumps.size(), 2u);
    for (const auto& name : dumps) {
        const std::string text = testenv::ReadFile(LogFolder() + "/" + name);
        EXPECT_TRUE(text.starts_with("KORVANE CRASH DUMP 1\n")) << name;
        EXPECT_TRUE(text.ends_with("\n[end]\n")) << name;
        // One dump per file: the header appears once.
        EXPECT_EQ(text.find("KORVANE CRASH DUMP", 1), std::string::npos) << name;
    }
}

TEST_F(CrashTest, FaultInsideTheDumpRoutinesIsLoggedAndStartsNoDump) {
    const struct {
        const char* point;
        std::vector<std::string> log;
        bool dumpComplete;
        bool housekeepingDone;
    } cases[] = {
        // Housekeeping abandoned: the dump is still written, old dumps stay.
        {"EnumFolder",
         {kCrashLine, "### Exception in CKorvaneDumpCreater::EnumFolder",
          "### Exception in CSample::Run"},
         true,
         false},
        {"DeleteOldDumpFiles",
         {kCrashLine, "### Exception in CKorvaneDumpCreater::DeleteOldDumpFiles",
          "### Exception in CSample::Run"},
         true,
         false},
        // The dump itself abandoned half-way: a partial file is left.
        {"CreateMiniDump",
         {kCrashLine, "### Exception in CKorvaneDumpCreater::CreateMiniDump",
          "### Exception in CSample::Run"},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        FreshSandbox();
        SetDefaultAppFolder();
        WriteLog("start", 2);
        testenv::WriteFile(LogFolder() + "/x.dmp", "old");
        testenv::WriteFile(LogFolder() + "/y.dmp", "old");
        SetLocalTime(LogFolder() + "/x.dmp", 9);
        SetLocalTime(LogFolder() + "/y.dmp", 10);
        // Two points are armed: the routine faults first, and then the dump routine named by the
        // case faults while that fault is being handled.
        platform::ArmFaultPoint("Sample");
        platform::ArmFaultPoint(c.point);
        EXPECT_EQ(GuardedSample(1), -1);
        std::vector<std::string> expected{"start"};
        expected.insert(expected.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(LogMessages(), expected);
        // x.dmp is the older of the two old dumps, so it is gone only when housekeeping finished;
        // y.dmp, the newest earlier dump, stays either way.
        EXPECT_EQ(testenv::Exists(LogFolder() + "/x.dmp"), !c.housekeepingDone);
        EXPECT_TRUE(testenv::Exists(LogFolder() + "/y.dmp"));
        const auto dumps = NewDumps();
        // Even a fault in the dump writer leaves exactly one new dump file, complete or not.
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(testenv::ReadFile(LogFolder() + "/" + dumps[0]).ends_with("\n[end]\n"),
                  c.dumpComplete);
        // The dump lock was let go: the next crash is dumped in full.
        platform::SleepMs(1100);
        platform::ArmFaultPoint("Sample");
        EXPECT_EQ(GuardedSample(1), -1);
        const auto after = NewDumps();
        // The first dump stays as the newest earlier one, and the fresh dump is after[1].
        ASSERT_EQ(after.size(), 2u);
        EXPECT_TRUE(testenv::ReadFile(LogFolder() + "/" + after[1]).ends_with("\n[end]\n"));
        EXPECT_FALSE(testenv::Exists(LogFolder() + "/x.dmp"));
    }
}

TEST_F(CrashTest, DumpThatCannotBeWrittenIsLoggedWithTheError) {
    SetDefaultAppFolder();
    WriteLog("start", 2);
    // Writes fail once 100 bytes are written, so the dump stops short and the failure with its
    // error number is logged.
    platform::InjectWriteFaultAfter(100);
    platform::ArmFaultPoint("Sample");
    EXPECT_EQ(GuardedSample(1), -1);
    // The injected write fault is cleared before the checks, so it affects only the crash handling
    // above.
    platform::ClearWriteFault();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"start", kCrashLine,
                                                       "### MiniDumpWriteDump failed. Error: 28 ",
                                                       "### Exception in CSample::Run"}));
    const auto dumps = NewDumps();
    ASSERT_EQ(dumps.size(), 1u);
    // The file holds no more than the 100 bytes allowed before writes failed.
    EXPECT_LE(testenv::ReadFile(LogFolder() + "/" + dumps[0]).size(), 100u);
}

}  // namespace
