// Every file step an item takes, made to fail in turn with each error it can
// meet. The steps are not listed by hand: a successful item of each kind is
// recorded and each run of one step on one file becomes a case, so a step
// added to the operations is tested without anyone listing it. For each case:
// the item fails (or, where it still succeeds, says why), the log has exactly
// one reason line "### <reason> while <operation> <file>" in the system's
// words, a window's row shows the same sentence as its tooltip, nothing is
// lost and no half-made file is left.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "JobTestSupport.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"

namespace {

namespace fs = std::filesystem;
using namespace jobtest;
using platform::FileError;
using platform::FileStep;

// Large enough that three times it fills a volume of 1 MB: the item's own
// volume then has no room for its temporaries, which go to the temporary
// folder.
constexpr std::size_t kFileSize = 400 * 1024;
constexpr std::uint64_t kSmallVolume = 1 << 20;

// How the item's job runs.
enum class Mode { Silently, InAWindow, ThroughTheTemporaryFolder };

const char* StepName(FileStep step) {
    switch (step) {
        case FileStep::OpenFolder:
            return "open folder";
        case FileStep::Create:
            return "create";
        case FileStep::Open:
            return "open";
        case FileStep::Read:
            return "read";
        case FileStep::Write:
            return "write";
        case FileStep::Flush:
            return "flush";
        case FileStep::FlushFolder:
            return "flush folder";
        case FileStep::Rename:
            return "rename";
        case FileStep::Remove:
            return "remove";
    }
    return "?";
}

const char* ErrorName(FileError error) {
    switch (error) {
        case FileError::AccessDenied:
            return "EACCES";
        case FileError::ReadOnlyVolume:
            return "EROFS";
        case FileError::NoSpace:
            return "ENOSPC";
        case FileError::DeviceError:
            return "EIO";
    }
    return "?";
}

// The errors each kind of step can meet: a folder's permission, a volume
// mounted read only, a full volume, a failing disk.
std::vector<FileError> ErrorsOf(FileStep step) {
    using enum FileError;
    switch (step) {
        case FileStep::OpenFolder:
        case FileStep::Open:
            return {AccessDenied, DeviceError};
        case FileStep::Create:
        case FileStep::Rename:
            return {AccessDenied, ReadOnlyVolume, NoSpace, DeviceError};
        case FileStep::Read:
        case FileStep::FlushFolder:
            return {DeviceError};
        case FileStep::Write:
        case FileStep::Flush:
            return {NoSpace, DeviceError};
        case FileStep::Remove:
            return {AccessDenied, ReadOnlyVolume, DeviceError};
    }
    return {};
}

const char* OperationOf(FileStep step) {
    switch (step) {
        case FileStep::OpenFolder:
        case FileStep::Open:
            return "opening";
        case FileStep::Create:
            return "creating";
        case FileStep::Read:
            return "reading";
        case FileStep::Write:
            return "writing";
        case FileStep::Flush:
        case FileStep::FlushFolder:
            return "flushing";
        case FileStep::Rename:
            return "renaming";
        case FileStep::Remove:
            return "removing";
    }
    return "?";
}

// One step of a successful item: the `occurrence`th of the `count` steps of
// its kind on its file (counted as a fault set by that file's path counts
// them).
struct ItemStep {
    FileStep step;
    std::string path;
    std::string target;
    std::size_t occurrence = 0;
    std::size_t count = 0;

    // "open a.bin #2"; counted from the end, "open a.bin #-1" is the last.
    std::string Describe(bool fromEnd = false) const {
        std::ostringstream text;
        text << StepName(step) << " " << fs::path(path).filename().string();
        if (!target.empty())
            text << " to " << fs::path(target).filename().string();
        if (fromEnd)
            text << " #-" << count - occurrence;
        else
            text << " #" << occurrence;
        return text.str();
    }
};

bool Under(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// The steps a recorded item took on the files of `folders`; a run of reads
// or writes of one file is one step of the item (its first read or write).
std::vector<ItemStep> ItemSteps(const std::vector<platform::FileStepCall>& calls,
                                const std::vector<std::string>& folders) {
    std::vector<ItemStep> steps;
    std::map<std::pair<FileStep, std::string>, std::size_t> seen;
    const platform::FileStepCall* previous = nullptr;
    for (const platform::FileStepCall& call : calls) {
        const bool ours = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
            return Under(call.path, f) || Under(call.target, f);
        });
        if (!ours)
            continue;
        const bool bytes = call.step == FileStep::Read || call.step == FileStep::Write;
        const bool sameRun = bytes && previous != nullptr && previous->step == call.step &&
                             previous->path == call.path;
        const std::size_t occurrence = seen[{call.step, call.path}];
        // A fault set by path counts the steps whose path or target is it.
        ++seen[{call.step, call.path}];
        if (!call.target.empty() && call.target != call.path)
            ++seen[{call.step, call.target}];
        if (!sameRun)
            steps.push_back(ItemStep{call.step, call.path, call.target, occurrence});
        previous = &call;
    }
    for (ItemStep& step : steps)
        step.count = seen[{step.step, step.path}];
    return steps;
}

std::string LogText() {
    const std::string path = support::LogFilePath();
    return testenv::Exists(path) ? testenv::ReadFile(path) : std::string();
}

// The log's reason lines ("### <reason> while <operation> <file>"), less
// their time stamp and program tag.
std::vector<std::string> ReasonLines(const std::string& log) {
    std::vector<std::string> reasons;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t start = line.find("] ### ");
        if (start == std::string::npos)
            continue;
        const std::string message = line.substr(start + 2);
        if (message.find(" while ") != std::string::npos)
            reasons.push_back(message);
    }
    return reasons;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Where the reason of a failing step is told.
enum class Told { LogAndRow, LogOnly, Nowhere };

// What an item comes to when one step fails. By default the item fails,
// keeps what it started from as it was and leaves nothing else; its reason
// is logged once and shown on its row.
struct Expected {
    bool succeeds = false;
    std::vector<std::string> names;  // the folder afterwards; empty: what the item started from
    Told told = Told::LogAndRow;
    std::string leftover;  // a temporary that stays where temporaries go
};

Expected Ends(bool succeeds, std::vector<std::string> names, Told told = Told::LogAndRow,
              std::string leftover = std::string()) {
    Expected expected;
    expected.succeeds = succeeds;
    expected.names = std::move(names);
    expected.told = told;
    expected.leftover = std::move(leftover);
    return expected;
}

constexpr bool kSucceeds = true;
constexpr bool kFails = false;

// The steps whose failure ends otherwise, by operation and step.
const std::map<std::pair<int, std::string>, Expected> kExceptions = {
    // The item report's sizes: the start's is logged with its reason, the
    // end's is measured without a line of its own.
    {{kEncrypt, "open a.bin #-2"}, Ends(kSucceeds, {"a_bin.KRVN"}, Told::LogOnly)},
    {{kEncrypt, "open a.bin #-1"}, Ends(kSucceeds, {"a_bin.KRVN"}, Told::Nowhere)},
    {{kDecrypt, "open a.bin.tmp #-1"}, Ends(kSucceeds, {"a.bin"}, Told::LogOnly)},
    {{kDecrypt, "open a.bin #-1"}, Ends(kSucceeds, {"a.bin"}, Told::Nowhere)},
    // The archive that cannot be removed stays, and the person is told.
    {{kEncrypt, "remove a.tmp #0"}, Ends(kSucceeds, {"a_bin.KRVN"}, Told::LogAndRow, "a.tmp")},
    {{kDecrypt, "remove a.bin.tmp #0"}, Ends(kSucceeds, {"a.bin"}, Told::LogAndRow, "a.bin.tmp")},
    // The container lies in place but its folder cannot be flushed: the
    // original is kept.
    {{kEncrypt, "flush folder docs #0"}, Ends(kSucceeds, {"a.bin", "a_bin.KRVN"})},
    // The original or the container cannot be deleted: it stays.
    {{kEncrypt, "remove a.bin #0"}, Ends(kSucceeds, {"a.bin", "a_bin.KRVN"})},
    {{kDecrypt, "remove a_bin.KRVN #0"}, Ends(kSucceeds, {"a.bin", "a_bin.KRVN"})},
    // Deleted, but its folder cannot be flushed.
    {{kEncrypt, "flush folder docs #1"}, Ends(kSucceeds, {"a_bin.KRVN"})},
    {{kDecrypt, "flush folder docs #1"}, Ends(kSucceeds, {"a.bin"})},
    // The restored file took its name, which cannot be made durable: the
    // item fails and keeps its container; the restored file is complete.
    {{kDecrypt, "flush folder docs #0"}, Ends(kFails, {"a.bin", "a_bin.KRVN"})},
};

// "<reason> while <operation> <file>" for a step failing with `error`.
std::string SentenceOf(const ItemStep& step, FileError error) {
    std::string file = step.path;
    if (!step.target.empty())
        file += " to " + step.target;
    return platform::FileErrorText(error) + " while " + OperationOf(step.step) + " " + file;
}

class FileStepReasonTest : public JobTest,
                           public ::testing::WithParamInterface<std::tuple<int, Mode>> {
  public:
    ~FileStepReasonTest() override {
        platform::ClearFileFaults();
        platform::RecordFileSteps(false);
    }

  protected:
    FileStepReasonTest() {
        if (!beside) {
            // The item's folder is a volume of its own, too small for the
            // temporaries; the system volume's temporary folder holds them.
            volumes.Add({dir, "ext4", true, false}, kSmallVolume);
        }
    }

    int op = std::get<0>(GetParam());
    bool window = std::get<1>(GetParam()) == Mode::InAWindow;
    bool beside = std::get<1>(GetParam()) != Mode::ThroughTheTemporaryFolder;
    std::string temp = sandbox.Path("tmp");  // the sandbox's TMPDIR
    std::string item = dir + "/a.bin";
    std::string container = dir + "/a_bin.KRVN";
    std::string plain = RandomText(kFileSize);
    std::string sealed;  // the container's bytes

    static std::string RandomText(std::size_t size) {
        const std::vector<std::uint8_t> bytes = testenv::RandomBytes(size, 7);
        return std::string(bytes.begin(), bytes.end());
    }

    // A fresh folder holding what the operation starts from: the item, or
    // its container (made once by a job of its own).
    std::string Prepare() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::remove_all(temp);
        fs::create_directories(temp);
        if (op == kDecrypt && !sealed.empty()) {
            testenv::WriteFile(container, sealed);
        } else {
            testenv::WriteFile(item, plain);
        }
        if (op == kDecrypt && sealed.empty()) {
            RunSilent(kEncrypt, {item});
            sealed = testenv::ReadFile(container);
        }
        fs::remove(support::LogFilePath());
        return op == kEncrypt ? item : container;
    }

    // Runs the job; true when its item succeeded.
    bool Run(const std::string& path) {
        if (window)
            return RunWindow(op, path);
        const std::size_t before = report.Statuses().size();
        RunSilent(op, {path});
        const auto statuses = report.Statuses();
        bool done = false;
        for (std::size_t i = before; i < statuses.size(); ++i) {
            switch (statuses[i].code) {
                case StatusCode::Encrypted:
                case StatusCode::Decrypted:
                    done = true;
                    break;
                case StatusCode::ItemStarted:
                case StatusCode::EncryptProgress:
                case StatusCode::DecryptProgress:
                case StatusCode::Finalizing:
                case StatusCode::Finalized:
                case StatusCode::DecryptBegins:
                case StatusCode::ItemCount:
                case StatusCode::JobEnded:
                    break;
                default:
                    return false;  // a refusal or a failure
            }
        }
        return done;
    }

    // The steps a successful item takes on the files of its folder.
    std::vector<ItemStep> RecordItem() {
        const std::string path = Prepare();
        platform::RecordFileSteps(true);
        const bool succeeded = Run(path);
        platform::RecordFileSteps(false);
        EXPECT_TRUE(succeeded) << LogText();
        return ItemSteps(platform::RecordedFileSteps(), {dir, temp});
    }

    // Nothing lost, nothing half-made: the folder holds `names` (what the
    // item started from when empty) and the temporary folder nothing but
    // `leftover`, the original and the container as they were.
    void ExpectFolders(std::vector<std::string> names, const std::string& leftover) {
        if (names.empty())
            names = {op == kEncrypt ? "a.bin" : "a_bin.KRVN"};
        std::vector<std::string> temporaries;
        if (!leftover.empty())
            (beside ? names : temporaries).push_back(leftover);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(Names(dir), names);
        EXPECT_EQ(Names(temp), temporaries);
        if (testenv::Exists(item)) {
            EXPECT_EQ(testenv::ReadFile(item), plain);
        }
        if (op == kDecrypt && testenv::Exists(container)) {
            EXPECT_EQ(testenv::ReadFile(container), sealed);
        }
    }

    // The row tooltips the window was given since entry `from`.
    std::vector<std::string> ToolTips(std::size_t from) const {
        std::vector<std::string> tips;
        const std::vector<std::string> entries = view.Entries();
        for (std::size_t i = from; i < entries.size(); ++i) {
            if (StartsWith(entries[i], "SetRowToolTip("))
                tips.push_back(entries[i].substr(14, entries[i].size() - 15));
        }
        return tips;
    }
};

TEST_P(FileStepReasonTest, EveryFailingStepOfAnItemIsExplained) {
    const std::vector<ItemStep> steps = RecordItem();
    ASSERT_FALSE(steps.empty());
    for (const ItemStep& step : steps) {
        auto exception = kExceptions.find({op, step.Describe()});
        if (exception == kExceptions.end())
            exception = kExceptions.find({op, step.Describe(true)});
        const Expected expected = exception == kExceptions.end() ? Expected{} : exception->second;
        for (const FileError error : ErrorsOf(step.step)) {
            SCOPED_TRACE(step.Describe() + " failing with " + ErrorName(error));
            const std::string path = Prepare();
            const std::size_t entries = view.Entries().size();
            platform::InjectFileFault({step.step, error, step.path, step.occurrence});
            const bool succeeded = Run(path);
            platform::ClearFileFaults();

            EXPECT_EQ(succeeded, expected.succeeds);
            const std::string sentence = SentenceOf(step, error);
            const std::vector<std::string> reasons = ReasonLines(LogText());
            if (expected.told != Told::Nowhere) {
                EXPECT_EQ(reasons, std::vector<std::string>{"### " + sentence}) << LogText();
            } else {
                EXPECT_TRUE(reasons.empty()) << LogText();
            }
            if (window) {
                const bool shown = expected.told == Told::LogAndRow;
                EXPECT_EQ(ToolTips(entries),
                          shown ? std::vector<std::string>{sentence} : std::vector<std::string>{});
                if (!succeeded) {
                    EXPECT_EQ(view.RowToolTip(0), sentence);
                }
            }
            ExpectFolders(expected.names, expected.leftover);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachOperationAndMode, FileStepReasonTest,
                         ::testing::Combine(::testing::Values(kEncrypt, kDecrypt),
                                            ::testing::Values(Mode::Silently, Mode::InAWindow,
                                                              Mode::ThroughTheTemporaryFolder)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Mode>>& info) {
                             const Mode mode = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param) == kEncrypt ? "Encrypt"
                                                                                    : "Decrypt") +
                                    (mode == Mode::Silently    ? "Silently"
                                     : mode == Mode::InAWindow ? "InAWindow"
                                                               : "ThroughTheTemporaryFolder");
                         });

}  // namespace
