// Every failed item says why: the log gets "### <reason> while <operation>
// <file>" after the item's own failure line, and a window row shows the
// reason as its tooltip.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "JobTestSupport.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"

namespace {

namespace fs = std::filesystem;
using namespace jobtest;

// Fault offsets below are measured against this size, so a write fault after kFileSize + 4096
// bytes lets a stored copy of the item fit but not much more.
constexpr std::size_t kFileSize = 300 * 1024;

// Seeded with 7, so every call with the same size returns the same bytes. Each char keeps the low
// eight bits of one 32-bit draw.
std::string RandomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// An absent log reads as an empty string, so a missing log fails as a missing line rather than as
// a read error.
std::string LogText() {
    const std::string path = support::LogFilePath();
    return testenv::Exists(path) ? testenv::ReadFile(path) : std::string();
}

// Removes another file when the job starts on `item`: that one vanishes
// before its turn.
class VanishingReport : public operations::RecordingStatusReport {
  public:
    using RecordingStatusReport::RecordingStatusReport;
    // ItemStarted for this exact text triggers the removal.
    std::string item;
    // Path removed when `item` starts. Removing it again on a later start finds nothing, and
    // fs::remove just returns false.
    std::string vanishing;
    // The file is removed before the base class records the message, so by the time the job goes
    // on, the later item is already gone.
    bool SendMessage2UI(const std::string& text, StatusCode code, int value) override {
        if (code == StatusCode::ItemStarted && text == item)
            fs::remove(vanishing);
        return RecordingStatusReport::SendMessage2UI(text, code, value);
    }
};

// Declared as a fixture class so the case lambdas can share its paths and helpers.
class FailureReasonTest : public JobTest {
  public:
    // Clears all four kinds of injected fault so that a test which stops early leaves none for the
    // next test.
    ~FailureReasonTest() override {
        platform::ClearWriteFault();
        platform::ClearReadFault();
        platform::InjectFolderSyncFault(false);
        platform::ClearFileFaults();
    }

    // The job owner's answer to the next save-as question.
    void AnswerSaveAs(const std::string& path) { report.QueueSaveAsAnswer(path); }

    // Gives the free case lambdas in kCases a way to read the fixture's folder.
    std::string Dir() const { return dir; }
    // These initializers can read `dir` because base-class members are set before derived ones.
    std::string item = dir + "/a.bin";
    // The container's name is the item's name with the dot turned into an underscore, plus .KRVN,
    // as the job names it.
    std::string container = dir + "/a_bin.KRVN";

    // A container of `item` made by a silent job (the original deleted).
    void MakeContainer(const std::string& withPassword = kPassword) {
        testenv::WriteFile(item, RandomBytes(kFileSize));
        // The chosen password only lasts for this one job. It is set back afterwards so the job
        // under test uses kPassword, which is how WrongPassword gets its mismatch.
        password = withPassword;
        RunSilent(kEncrypt, {item});
        ASSERT_TRUE(testenv::Exists(container)) << LogText();
        password = kPassword;
        // Drops the making job's log so that only the tested job's lines are searched.
        fs::remove(support::LogFilePath());
    }
};

struct ReasonCase {
    const char* name;
    // Prepares the files and faults; returns the path the job is given.
    std::function<std::string(FailureReasonTest&)> setUp;
    // kEncrypt or kDecrypt, passed straight to RunSilent.
    int operation;
    // The item's own failure line ("" when the item had none) and the reason
    // line that must follow it.
    std::function<std::string(FailureReasonTest&)> failureLine;
    std::function<std::string(FailureReasonTest&)> reasonLine;
};

// The log's lines, less their time stamp and program tag.
std::vector<std::string> Messages(const std::string& log) {
    // Lines are split on CRLF; a last line without CRLF runs to the end of the text.
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        // Skips past the second "] ". For example, "[t] [tag] ### x" becomes "### x", while a line
        // with fewer than two such marks is kept whole.
        const std::size_t tag = line.find("] ", line.find("] ") + 2);
        messages.push_back(tag == std::string::npos ? line : line.substr(tag + 2));
        // Steps over the CRLF; after the last line this passes the end and the loop stops.
        start = end + 2;
    }
    return messages;
}

// Uses the first occurrence of each line. The reason must appear; with a non-empty failure line,
// the reason must come right after it.
void ExpectReasonAfter(const std::string& log, const std::string& failure,
                       const std::string& reason) {
    const std::vector<std::string> lines = Messages(log);
    const auto reasonAt = std::find(lines.begin(), lines.end(), reason);
    ASSERT_NE(reasonAt, lines.end()) << "no line \"" << reason << "\" in\n" << log;
    if (!failure.empty()) {
        const auto failureAt = std::find(lines.begin(), lines.end(), failure);
        ASSERT_NE(failureAt, lines.end()) << "no line \"" << failure << "\" in\n" << log;
        EXPECT_EQ(reasonAt, failureAt + 1) << log;
    }
}

const ReasonCase kCases[] = {
    {"FullVolumeWhileArchiving",
     [](FailureReasonTest& t) {
         testenv::WriteFile(t.item, RandomBytes(kFileSize));
         // The fault hits after 1000 bytes, well inside the first file written while archiving.
         platform::InjectWriteFaultAfter(1000);
         return t.item;
     },
     kEncrypt,
     [](FailureReasonTest&) { return "### Exception in CKorvaneCompressor::CreateArchive"; },
     [](FailureReasonTest& t) {
         return "### No space left on device while writing " + t.Dir() + "/a.tmp";
     }},
    {"FullVolumeWhileEncrypting",
     [](FailureReasonTest& t) {
         testenv::WriteFile(t.item, RandomBytes(kFileSize));
         // The archive (the data, stored, plus its records) fits; the container does not.
         platform::InjectWriteFaultAfter(kFileSize + 4096);
         return t.item;
     },
     kEncrypt,
     [](FailureReasonTest& t) { return "### Encryption Failed [File: " + t.Dir() + "/a.tmp]"; },
     [](FailureReasonTest& t) {
         return "### No space left on device while writing " + t.Dir() + "/a.tmp.KRVN";
     }},
    {"FullVolumeWhileUnpacking",
     [](FailureReasonTest& t) {
         t.MakeContainer();
         // The decrypted archive fits; half the restored file does not.
         platform::InjectWriteFaultAfter(kFileSize + 4096 + kFileSize / 2);
         return t.container;
     },
     kDecrypt,
     [](FailureReasonTest&) { return "### Exception in CKorvaneCompressor::ExtractArchive"; },
     [](FailureReasonTest& t) {
         return "### No space left on device while writing " + t.item + ".restoring";
     }},
    {"ReadError",
     [](FailureReasonTest& t) {
         testenv::WriteFile(t.item, RandomBytes(kFileSize));
         // The read fails at offset 100000, which lies inside the 300 KiB item.
         platform::InjectReadFault(platform::InfoOf(t.item)->identity, 100000);
         return t.item;
     },
     kEncrypt,
     [](FailureReasonTest&) { return "### Exception in CKorvaneCompressor::CreateArchive"; },
     [](FailureReasonTest& t) { return "### Input/output error while reading " + t.item; }},
    {"FolderCannotBeFlushedAfterEncrypting",
     [](FailureReasonTest& t) {
         testenv::WriteFile(t.item, RandomBytes(kFileSize));
         // The container gets made; only the flush of its folder fails.
         platform::InjectFolderSyncFault(true);
         return t.item;
     },
     kEncrypt,
     [](FailureReasonTest& t) {
         return "### Failed to flush the folder of " + t.container + "; the original is kept";
     },
     [](FailureReasonTest& t) { return "### Input/output error while flushing " + t.Dir(); }},
    {"FolderCannotBeFlushedAfterUnpacking",
     [](FailureReasonTest& t) {
         t.MakeContainer();
         platform::InjectFolderSyncFault(true);
         return t.container;
     },
     kDecrypt,
     [](FailureReasonTest& t) {
         return "### Failed to put the restored file into place [File: " + t.item + "]";
     },
     [](FailureReasonTest& t) { return "### Input/output error while flushing " + t.Dir(); }},
    {"WrongPassword",
     [](FailureReasonTest& t) {
         // The container is sealed with a password other than kPassword, the one the decrypting
         // job will use.
         t.MakeContainer("another password");
         return t.container;
     },
     kDecrypt,
     [](FailureReasonTest& t) { return "### IDS_PASSWORD_MISMATCH [File: " + t.container + "]"; },
     [](FailureReasonTest& t) { return "### Wrong password while decrypting " + t.container; }},
    {"AnswerInAFolderOutOfReach",
     [](FailureReasonTest& t) {
         t.MakeContainer();
         // Occupying the restored name makes the job ask the queued save-as question. The answer
         // points into "other", whose opening is made to fail.
         testenv::WriteFile(t.item, "taken");  // the restored name is taken: the owner is asked
         fs::create_directories(t.Dir() + "/other");
         t.AnswerSaveAs(t.Dir() + "/other/b.bin");
         platform::InjectFileFault(
             {platform::FileStep::OpenFolder, platform::FileError::AccessDenied, "other"});
         return t.container;
     },
     kDecrypt,
     [](FailureReasonTest& t) { return "### IDS_OPERATION_CANCELLED [File: " + t.container + "]"; },
     [](FailureReasonTest& t) {
         return "### Permission denied while opening " + t.Dir() + "/other";
     }},
    {"DamagedContainer",
     [](FailureReasonTest& t) {
         t.MakeContainer();
         std::string bytes = testenv::ReadFile(t.container);
         // XOR with 0x55 always changes the byte, and offset 5000 lies inside the roughly 300 KiB
         // container.
         bytes[5000] = static_cast<char>(bytes[5000] ^ 0x55);
         testenv::WriteFile(t.container, bytes);
         return t.container;
     },
     kDecrypt, [](FailureReasonTest&) { return std::string(); },
     [](FailureReasonTest& t) {
         return "### The checksum does not match: the container is damaged while verifying " +
                t.container;
     }},
};

TEST_F(FailureReasonTest, EachFailureLogsItsReasonAfterItsOwnLine) {
    for (const ReasonCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder and no log, so one case's files and lines cannot
        // satisfy another's checks.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::remove(support::LogFilePath());
        const std::string path = c.setUp(*this);
        RunSilent(c.operation, {path});
        // Faults are cleared right after the job, before the log is read or the next case is set
        // up.
        platform::ClearWriteFault();
        platform::ClearReadFault();
        platform::InjectFolderSyncFault(false);
        platform::ClearFileFaults();
        // The expected lines are built only now, after setUp has fixed the paths they name.
        ExpectReasonAfter(LogText(), c.failureLine(*this), c.reasonLine(*this));
        // The item failed and nothing was lost: the original or the container is there.
        EXPECT_TRUE(testenv::Exists(path)) << path;
    }
}

TEST_F(FailureReasonTest, AnItemThatVanishedBeforeItsTurnIsLoggedWithItsReason) {
    const std::string first = dir + "/first.bin";
    const std::string second = dir + "/second.bin";
    testenv::WriteFile(first, "first");
    testenv::WriteFile(second, "second");
    // The recording report replaces the fixture's own, so the removal happens on the first item's
    // start message.
    VanishingReport vanishing(dlg.job);
    vanishing.item = first;
    vanishing.vanishing = second;
    dlg.SetStatusReport(&vanishing);
    // Keeping originals means the first item's own run cannot explain the second one's absence.
    RunSilent(kEncrypt, {first, second}, operations::kOriginalActionKeep);
    // An empty failure line checks only that the reason is present.
    ExpectReasonAfter(LogText(), "", "### No such file or directory while looking up " + second);
}

TEST_F(FailureReasonTest, AFailedRowShowsTheReasonAsItsToolTip) {
    testenv::WriteFile(item, RandomBytes(kFileSize));
    platform::InjectWriteFaultAfter(kFileSize + 4096);
    // Uses the same budget as FullVolumeWhileEncrypting, so the container write is what fails.
    EXPECT_FALSE(RunWindow(kEncrypt, item));
    platform::ClearWriteFault();
    // Column 1 of row 0 holds the verdict.
    EXPECT_EQ(view.RowText(0, 1), "IDS_FAILED_STRING");
    EXPECT_EQ(view.RowToolTip(0), "No space left on device while writing " + dir + "/a.tmp.KRVN");
    EXPECT_TRUE(testenv::Exists(item));
}

// The sandbox opened to the other user (uid 65534): it reaches the item's
// folder, the program folder and the log, and writes nothing else.
void ShareWithNobody(const testenv::Sandbox& sandbox, const std::string& dir) {
    // Adds read and search for others on each folder from `from` upward, stopping after the
    // sandbox root or at the filesystem root.
    const auto openUpTo = [&](const fs::path& from) {
        for (fs::path p = from; p != p.root_path(); p = p.parent_path()) {
            fs::permissions(p, fs::perms::others_exec | fs::perms::others_read,
                            fs::perm_options::add);
            if (p == fs::path(sandbox.Root()))
                break;
        }
    };
    openUpTo(dir);
    // Asking for the path first fixes where the log goes before its folder is made.
    const fs::path logFile = support::LogFilePath();  // also settles the log's place
    fs::create_directories(logFile.parent_path());
    openUpTo(logFile.parent_path());
    // Mode 0777 lets uid 65534 create the log there.
    fs::permissions(logFile.parent_path(), fs::perms::all);
    // Everything under the program folder becomes readable and searchable for others.
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.ProgramDir()))
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    // Any existing log is removed, so the log read afterwards starts empty before the
    // dropped-privilege run.
    fs::remove(logFile);
}

// Runs `job` in a child that has dropped to uid 65534; what the child
// writes to the given descriptor comes back. nullopt when privileges cannot
// be dropped here.
std::optional<std::string> RunAsNobody(const std::function<void(int out)>& job) {
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        // The group is dropped first, since after setuid the child could no longer change it. Exit
        // code 100 tells the parent the drop failed.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        // _exit ends the child without running the parent's exit handlers or static destructors a
        // second time.
        job(channel[1]);
        _exit(0);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    // A child killed by a signal, or one that exited with 100, counts as unable to drop
    // privileges.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 100)
        return std::nullopt;
    return said;
}

TEST_F(FailureReasonTest, AccessDeniedIsLoggedWithItsReason) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    testenv::WriteFile(item, "secret");
    ::chmod(item.c_str(), 0600);
    ShareWithNobody(sandbox, dir);
    if (!RunAsNobody([&](int) { RunSilent(kEncrypt, {item}); }))
        GTEST_SKIP() << "cannot drop privileges here";
    ExpectReasonAfter(LogText(), "### GetSelectedFileSize : Error in opening file " + item,
                      "### Permission denied while opening " + item);
    // The failed item's content is unchanged.
    EXPECT_EQ(testenv::ReadFile(item), "secret");
}

// A file the user may read in a folder the user may not write: the first
// file the item makes there cannot be made, and that is what the log and the
// row say, once.
TEST_F(FailureReasonTest, AFolderTheUserCannotWriteIsTheReasonGiven) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    for (const int op : {kEncrypt, kDecrypt}) {
        for (const bool window : {false, true}) {
            SCOPED_TRACE(std::string(op == kEncrypt ? "encrypt" : "decrypt") +
                         (window ? " in a window" : " silently"));
            fs::remove_all(dir);
            fs::create_directories(dir);
            std::string path = item;
            // For decryption this is replaced by the restored file's temporary name.
            std::string made = dir + "/a.tmp.KRVN";  // the first file the item makes
            if (op == kDecrypt) {
                // MakeContainer deletes the original, so for decryption the folder holds only the
                // container.
                MakeContainer();
                path = container;
                made = dir + "/a.bin.tmp";
            } else {
                testenv::WriteFile(item, RandomBytes(kFileSize));
            }
            ::chmod(path.c_str(), 0644);
            ::chmod(dir.c_str(), 0755);
            // Snapshot used to prove that the job left the item's bytes untouched.
            const std::string before = testenv::ReadFile(path);
            ShareWithNobody(sandbox, dir);
            // Only the window run writes to the pipe, as its verdict line followed by the row's
            // tooltip. A silent run writes nothing, but the result is still an engaged empty
            // string.
            const std::optional<std::string> tip = RunAsNobody([&](int out) {
                if (!window) {
                    RunSilent(op, {path});
                    return;
                }
                const bool succeeded = RunWindow(op, path);
                const std::string said =
                    (succeeded ? "succeeded\n" : "failed\n") + view.RowToolTip(0);
                (void)!::write(out, said.data(), said.size());
            });
            if (!tip)
                GTEST_SKIP() << "cannot drop privileges here";
            // The same sentence is expected both as the log's reason and as the tooltip.
            const std::string sentence = "Permission denied while creating " + made;
            std::vector<std::string> reasons;
            for (const std::string& line : Messages(LogText())) {
                // A reason line is any line that starts with "### " and contains " while ".
                // Exactly one is expected, which is how "once" is checked.
                if (line.rfind("### ", 0) == 0 && line.find(" while ") != std::string::npos)
                    reasons.push_back(line);
            }
            EXPECT_EQ(reasons, std::vector<std::string>{"### " + sentence}) << LogText();
            if (window) {
                EXPECT_EQ(*tip, "failed\n" + sentence);
            }
            // A folder holding only the item shows that nothing was made or left behind.
            EXPECT_EQ(FolderNames(dir), std::vector<std::string>{platform::NamePart(path)});
            EXPECT_EQ(testenv::ReadFile(path), before);
        }
    }
}

}  // namespace
