// Whole jobs through the job runner, on real files: window mode through the
// recording job view, silent mode through the recording status report.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "JobTestSupport.h"
#include "engine/Checksum.h"
#include "engine/Crypter.h"
#include "platform/File.h"

namespace {

using namespace jobtest;
using operations::ViewMessage;
constexpr std::uint64_t MiB = 1048576;

std::string Container(const std::string& folder, const std::string& stem, const std::string& ext) {
    return folder + "/" + stem + "_" + ext + ".KRVN";
}

bool HasEntry(const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// The value a paused job settles at: a step under way when the pause came
// may still end, and on a loaded machine that outlasts any fixed wait.
template <class Probe>
auto Settled(Probe probe) {
    auto last = probe();
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto now = probe();
        if (now == last)
            break;
        last = now;
    }
    return last;
}

// ---- Round trips ----

class WindowRoundTrip : public JobTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowRoundTrip, FilesOfSeveralSizesThroughAFolderJob) {
    const bool keep = GetParam();
    support::App().keepOriginal = keep;
    const std::vector<std::uint64_t> sizes = {0, 1, 8192, 65536, MiB + 1, 3 * MiB + 17};
    std::map<std::string, std::vector<std::uint8_t>> originals;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = "f" + std::to_string(sizes[i]) + ".bin";
        originals[name] = testenv::RandomBytes(sizes[i], static_cast<std::uint32_t>(i + 1));
        testenv::WriteBytes(dir + "/" + name, originals[name]);
    }
    std::filesystem::create_directories(dir + "/sub");
    testenv::WriteFile(dir + "/sub/inner.txt", "inner");

    // The empty file is refused, so the job is no success: the warning, and
    // the list keeps every row, the empty file's with its refusal.
    EXPECT_FALSE(RunWindow(kEncrypt, dir));
    EXPECT_EQ(view.Messages().back().text, "IDS_DATA_OPERATION_FAILED");
    EXPECT_TRUE(HasEntry(view.Entries(), "SetTotalCounter( 6)"));
    EXPECT_EQ(testenv::ReadFile(dir + "/sub/inner.txt"), "inner");
    std::vector<std::string> expected = {"f0.bin", "sub"};
    for (const auto& [name, data] : originals) {
        if (data.empty())
            continue;
        expected.push_back(name.substr(0, name.size() - 4) + "_bin.KRVN");
        if (keep)
            expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(dir), expected);  // no temporary file left
    ASSERT_EQ(view.RowCount(), sizes.size());
    for (std::size_t row = 0; row < view.RowCount(); ++row) {
        const bool empty = view.RowText(row, 0) == dir + "/f0.bin";
        EXPECT_EQ(view.RowText(row, 1), empty ? "IDS_FILE_SIZE_ZERO_KB" : "IDS_FILE_ENCRYPTED");
    }
    // The empty file is no container: aside while the containers are decrypted.
    std::filesystem::rename(dir + "/f0.bin", sandbox.Path("f0.bin"));

    if (keep) {
        for (const auto& [name, data] : originals) {
            if (!data.empty()) {
                EXPECT_EQ(testenv::ReadBytes(dir + "/" + name), data) << name;
                std::filesystem::remove(dir + "/" + name);
            }
        }
    }
    ASSERT_TRUE(RunWindow(kDecrypt, dir));
    EXPECT_EQ(dlg.job.filesProcessed.load(), 0u);  // the window was reset for a new job
    EXPECT_EQ(view.RowCount(), 0u);
    std::filesystem::rename(sandbox.Path("f0.bin"), dir + "/f0.bin");
    for (const auto& [name, data] : originals) {
        EXPECT_EQ(testenv::ReadBytes(dir + "/" + name), data) << name;
    }
    std::vector<std::string> restored;
    for (const auto& [name, data] : originals)
        restored.push_back(name);
    restored.push_back("sub");
    std::sort(restored.begin(), restored.end());
    EXPECT_EQ(FolderNames(dir), restored);
}

INSTANTIATE_TEST_SUITE_P(KeepOriginal, WindowRoundTrip, ::testing::Values(false, true));

TEST_F(JobTest, SilentRoundTripWithEachOriginalAction) {
    struct Case {
        int action;
        bool originalDeleted;
    };
    const Case cases[] = {{operations::kOriginalActionDelete, true},
                          {operations::kOriginalActionKeep, false},
                          {operations::kOriginalActionNotGiven, false}};
    for (const Case& c : cases) {
        const std::string folder = sandbox.Path("action" + std::to_string(c.action));
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/data.bin";
        const auto data = testenv::RandomBytes(200000, 7);
        testenv::WriteBytes(file, data);

        RunSilent(kEncrypt, {file}, c.action);
        const std::string container = Container(folder, "data", "bin");
        ASSERT_TRUE(testenv::Exists(container)) << c.action;
        EXPECT_EQ(!testenv::Exists(file), c.originalDeleted) << c.action;
        if (!c.originalDeleted)
            std::filesystem::remove(file);

        RunSilent(kDecrypt, {container});
        EXPECT_EQ(testenv::ReadBytes(file), data) << c.action;
        EXPECT_FALSE(testenv::Exists(container));
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"data.bin"});
    }
    EXPECT_GE(endCalls.load(), 6);
    EXPECT_EQ(endCode.load(), 0);
}

TEST_F(JobTest, SilentFolderOfThreeFilesAndASubFolder) {
    for (const char* name : {"a.txt", "b.txt", "c"})
        testenv::WriteFile(dir + "/" + name, std::string("content of ") + name);
    std::filesystem::create_directories(dir + "/sub");
    testenv::WriteFile(dir + "/sub/d.txt", "deep");

    RunSilent(kEncrypt, {dir});
    const auto statuses = report.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front().code, StatusCode::ItemCount);
    EXPECT_EQ(statuses.front().text, "IDS_DATA_CRYPT_TOTAL_FILES 3");
    EXPECT_EQ(FolderNames(dir),
              (std::vector<std::string>{"a_txt.KRVN", "b_txt.KRVN", "c.KRVN", "sub"}));
    EXPECT_EQ(FolderNames(dir + "/sub"), std::vector<std::string>{"d.txt"});
}

TEST_F(JobTest, ShortOfRoomTheIntermediatesGoToTheTemporaryFolder) {
    // The item's volume has room for the item once, not three times.
    const std::string vol = sandbox.Path("vol");
    std::filesystem::create_directories(vol);
    volumes.Add({vol, "ext4", true, false}, 4 * MiB);
    const std::string file = vol + "/data.bin";
    const auto data = testenv::RandomBytes(2 * MiB, 8);
    testenv::WriteBytes(file, data);
    const std::string tmp = sandbox.Path("tmp");
    std::filesystem::create_directories(tmp);

    std::vector<std::string> duringEncryption;
    view.SetTrigger(
        [](const std::string& e) { return StartsWith(e, "SetRowText(1, IDS_CRYPT_ENCRYPTING"); },
        [&] { duringEncryption = FolderNames(tmp); });
    ASSERT_TRUE(RunWindow(kEncrypt, file));
    EXPECT_EQ(duringEncryption, std::vector<std::string>{"data.tmp"});
    EXPECT_EQ(FolderNames(vol), std::vector<std::string>{"data_bin.KRVN"});
    EXPECT_TRUE(FolderNames(tmp).empty());

    // While the archive is unpacked, the decrypted archive lies in the temporary folder.
    std::vector<std::string> duringUnpacking;
    view.SetTrigger([](const std::string& e) { return e == "StartProgressTimer(500)"; },
                    [&] { duringUnpacking = FolderNames(tmp); });
    ASSERT_TRUE(RunWindow(kDecrypt, vol + "/data_bin.KRVN"));
    EXPECT_EQ(duringUnpacking, std::vector<std::string>{"data.bin.tmp"});
    EXPECT_EQ(FolderNames(vol), std::vector<std::string>{"data.bin"});
    EXPECT_EQ(testenv::ReadBytes(file), data);
    EXPECT_TRUE(FolderNames(tmp).empty());
}

// ---- Exact status sequences ----

TEST_F(JobTest, SilentEncryptionAndDecryptionOfOneFileReportInOrder) {
    dlg.SetJobEndPause(std::chrono::milliseconds(900));
    const std::string file = dir + "/report.docx";
    testenv::WriteBytes(file, testenv::RandomBytes(300000, 3));

    const auto started = std::chrono::steady_clock::now();
    RunSilent(kEncrypt, {file});
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_EQ(Folded(), (std::vector<int>{19, 16, 14, 7, 23, 24, 11}));
    auto s = report.Statuses();
    EXPECT_EQ(s[0].text, "IDS_DATA_CRYPT_TOTAL_FILES 1");
    EXPECT_EQ(s[1].text, file);
    EXPECT_EQ(s[2].text, "IDS_CRYPT_COMPRESSING 0% ");
    EXPECT_EQ(s[2].value, 0);
    const std::string archive = dir + "/report.tmp";
    for (const auto& status : s) {
        if (status.code == StatusCode::Encrypted || status.code == StatusCode::Finalizing ||
            status.code == StatusCode::Finalized) {
            EXPECT_EQ(status.text, archive);
        }
        if (status.code == StatusCode::EncryptProgress) {
            EXPECT_TRUE(status.value >= 0 && status.value <= 100);
        }
    }
    EXPECT_EQ(s.back().text, "");
    EXPECT_EQ(s.back().value, 1);
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"report_docx.KRVN"});

    operations::RecordingStatusReport decryptReport(dlg.job);
    dlg.SetStatusReport(&decryptReport);
    RunSilent(kDecrypt, {dir + "/report_docx.KRVN"});
    EXPECT_EQ(FoldedCodes(decryptReport.Statuses()), (std::vector<int>{19, 16, 25, 15, 8, 11}));
    s = decryptReport.Statuses();
    EXPECT_EQ(s[1].text, dir + "/report_docx.KRVN");
    EXPECT_EQ(s[2].text, dir + "/report_docx.KRVN");
    EXPECT_EQ(s[3].text, "");  // decryption begins
    EXPECT_EQ(s[3].value, 0);
    EXPECT_EQ(s[s.size() - 2].text, dir + "/report_docx.KRVN");
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"report.docx"});
}

// A sealed container of `content` at `path` (made by a window-mode job).
class RefusalTest : public JobTest {
  protected:
    std::string MakeContainer(const std::string& name, const std::string& content) {
        const std::string folder = sandbox.Path("made");
        std::filesystem::create_directories(folder);
        testenv::WriteFile(folder + "/" + name, content);
        EXPECT_TRUE(RunWindow(kEncrypt, folder + "/" + name));
        const std::string stem = name.substr(0, name.rfind('.'));
        const std::string ext = name.substr(name.rfind('.') + 1);
        const std::string made = Container(folder, stem, ext);
        const std::string container = dir + "/" + stem + "_" + ext + ".KRVN";
        std::filesystem::rename(made, container);
        return container;
    }
};

TEST_F(RefusalTest, EachRefusalReportsItsOwnStatus) {
    struct Case {
        std::string name;
        int op;
        std::function<std::string()> setUp;  // gives the job's path
        std::vector<int> expected;
        std::function<void(const std::string&)> check;
        std::string password;   // the job's password
        bool unchanged;         // the item stays byte-identical (a container's trailer too)
        std::string fifthText;  // the fifth status's text, when it says something
    };
    const std::string lostFound = sandbox.Path("vol/lost+found");
    std::vector<Case> cases = {
        {"reserved folder",
         kEncrypt,
         [&] {
             volumes.Add({sandbox.Path("vol"), "ext4", true, false}, std::uint64_t{1} << 40);
             std::filesystem::create_directories(lostFound);
             testenv::WriteFile(lostFound + "/x.txt", "x");
             return lostFound + "/x.txt";
         },
         {19, 28},
         [&](const std::string& p) { EXPECT_EQ(testenv::ReadFile(p), "x"); },
         kPassword,
         false,
         ""},
        {"size limit",
         kEncrypt,
         [&] {
             const std::string p = dir + "/huge.bin";
             testenv::WriteFile(p, "");
             std::filesystem::resize_file(p, operations::kItemSizeLimit + 1);
             return p;
         },
         {19, 16, 14, 20, 11},
         nullptr,
         kPassword,
         false,
         ""},
        {"size zero",
         kEncrypt,
         [&] {
             testenv::WriteFile(dir + "/empty.txt", "");
             return dir + "/empty.txt";
         },
         {19, 16, 30, 11},
         nullptr,
         kPassword,
         true,
         ""},
        {"protected",
         kEncrypt,
         [&] {
             testenv::WriteFile(dir + "/swapfile", "swap");
             testenv::WriteFile(sandbox.Path("swaps"), "Filename\tType\tSize\tUsed\tPriority\n" +
                                                           dir + "/swapfile file 4 0 -2\n");
             return dir + "/swapfile";
         },
         {19, 16, 29, 11},
         [&](const std::string& p) { EXPECT_EQ(testenv::ReadFile(p), "swap"); },
         kPassword,
         false,
         ""},
        {"already encrypted",
         kEncrypt,
         [&] {
             testenv::WriteFile(dir + "/old.bin", "KRVANEE and more");
             return dir + "/old.bin";
         },
         {19, 16, 9, 11},
         nullptr,
         kPassword,
         true,
         ""},
        {"not a container",
         kDecrypt,
         [&] {
             testenv::WriteFile(dir + "/plain_txt.KRVN", "just text, no container");
             return dir + "/plain_txt.KRVN";
         },
         {19, 16, 25, 12, 11},
         nullptr,
         kPassword,
         true,
         ""},
        {"older format",
         kDecrypt,
         [&] {
             testenv::WriteFile(dir + "/older_txt.KRVN", "KORVANE older container");
             return dir + "/older_txt.KRVN";
         },
         {19, 16, 25, 32, 11},
         nullptr,
         kPassword,
         true,
         ""},
        {"changed by someone else",
         kDecrypt,
         [&] {
             const std::string c = MakeContainer("changed.txt", std::string(5000, 'c'));
             std::fstream f(c, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(2000);
             f.put('X');
             return c;
         },
         {19, 16, 25, 26, 11},
         nullptr,
         kPassword,
         true,
         ""},
        {"wrong password",
         kDecrypt,
         [&] { return MakeContainer("secret.txt", std::string(70000, 's')); },
         {19, 16, 25, 15, 13, 11},
         nullptr,
         "not the password",
         true,
         ""},
        {"other version",
         kDecrypt,
         [&] {
             const std::string c = MakeContainer("versioned.txt", "version");
             // Version 2.0 in the plain part of the header, then sealed again.
             std::filesystem::resize_file(c, std::filesystem::file_size(c) - 4);
             std::fstream f(c, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(engine::kVersionFileOffset);
             const char version[4] = {0, 0, 2, 0};
             f.write(version, 4);
             f.close();
             EXPECT_EQ(engine::WriteCheckSumTrailer(c), 0);
             return c;
         },
         {19, 16, 25, 15, 22, 11},
         nullptr,
         kPassword,
         true,
         "2.0"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        password = kPassword;  // the containers are made with it
        const std::string path = c.setUp();
        const auto before =
            std::filesystem::file_size(path) < 10 * MiB ? testenv::ReadFile(path) : std::string();
        password = c.password;
        operations::RecordingStatusReport caseReport(dlg.job);
        dlg.SetStatusReport(&caseReport);
        const int endsBefore = endCalls.load();
        RunSilent(c.op, {path});
        EXPECT_EQ(FoldedCodes(caseReport.Statuses()), c.expected);
        EXPECT_GE(endCalls.load(), endsBefore + 1);
        if (c.unchanged) {
            EXPECT_EQ(testenv::ReadFile(path), before);  // byte-identical, trailer in place
        }
        EXPECT_TRUE(testenv::Exists(path));
        if (c.check)
            c.check(path);
        if (!c.fifthText.empty()) {
            EXPECT_EQ(caseReport.Statuses()[4].text, c.fifthText);
        }
        std::filesystem::remove(path);
    }
    // Nothing but the refused files was ever written into the job's folder.
    EXPECT_TRUE(FolderNames(dir).empty());
}

TEST_F(JobTest, LowDiskSpaceRefusesTheJobWithoutItsEnd) {
    const std::string file = dir + "/big.bin";
    testenv::WriteBytes(file, testenv::RandomBytes(3 * MiB, 5));
    volumes.SetFreeBytes("/", 2 * MiB);
    RunSilent(kEncrypt, {file});
    const auto s = report.Statuses();
    EXPECT_EQ(FoldedCodes(s), (std::vector<int>{19, 31}));
    EXPECT_EQ(s[1].text, "( 1 MB )");
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"big.bin"});
}

// ---- A taken output name ----

TEST_F(JobTest, TakenOutputNameAnsweredDeclinedOrElsewhere) {
    const std::string other = sandbox.Path("elsewhere");
    std::filesystem::create_directories(other);
    struct Case {
        std::string name;
        std::optional<std::string> answer;
        std::vector<int> expected;
        std::string containerAt;  // empty: none made
    };
    const std::vector<Case> cases = {
        {"same folder",
         dir + "/renamed.KRVN",
         {19, 16, 14, 18, 7, 23, 24, 11},
         dir + "/renamed.KRVN"},
        {"declined", std::string(), {19, 16, 14, 18, 17, 11}, ""},
        {"other folder",
         other + "/moved.KRVN",
         {19, 16, 14, 18, 7, 23, 24, 11},
         other + "/moved.KRVN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/note.txt";
        testenv::WriteFile(file, "the note " + c.name);
        testenv::WriteFile(dir + "/note_txt.KRVN", "someone's file");
        operations::RecordingStatusReport caseReport(dlg.job);
        caseReport.QueueSaveAsAnswer(c.answer);
        dlg.SetStatusReport(&caseReport);
        RunSilent(kEncrypt, {file}, operations::kOriginalActionKeep);
        // The crypter's percentages of a small file depend on its length: left out.
        EXPECT_EQ(WithoutCrypterProgress(caseReport.Statuses()), c.expected);
        EXPECT_EQ(testenv::ReadFile(file), "the note " + c.name);
        EXPECT_EQ(testenv::ReadFile(dir + "/note_txt.KRVN"), "someone's file");
        std::vector<std::string> expected = {"note.txt", "note_txt.KRVN"};
        if (!c.containerAt.empty()) {
            ASSERT_TRUE(testenv::Exists(c.containerAt));
            EXPECT_EQ(engine::IsFileAlreadyEncrypted(c.containerAt), engine::kMagicCurrent);
            if (platform::FolderPart(c.containerAt) == dir)
                expected.push_back(platform::NamePart(c.containerAt));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(FolderNames(dir), expected);  // no temporary container left
            // Decrypts back (beside the container, under a free name).
            std::filesystem::remove(file);
            std::filesystem::remove(dir + "/note_txt.KRVN");
            RunSilent(kDecrypt, {c.containerAt});
            EXPECT_EQ(testenv::ReadFile(platform::FolderPart(c.containerAt) + "/note.txt"),
                      "the note " + c.name);
            std::filesystem::remove(platform::FolderPart(c.containerAt) + "/note.txt");
            continue;
        }
        EXPECT_EQ(FolderNames(dir), expected);  // the temporary container is gone too
        std::filesystem::remove(file);
        std::filesystem::remove(dir + "/note_txt.KRVN");
    }
    EXPECT_TRUE(FolderNames(other).empty());
}

TEST_F(JobTest, TakenRestoredNameDeclinedOrAnswered) {
    const std::string file = dir + "/memo.txt";
    testenv::WriteFile(file, "memo");
    RunSilent(kEncrypt, {file}, operations::kOriginalActionKeep);
    const std::string container = dir + "/memo_txt.KRVN";
    const std::string sealed = testenv::ReadFile(container);

    operations::RecordingStatusReport declined(dlg.job);
    dlg.SetStatusReport(&declined);
    RunSilent(kDecrypt, {container});
    EXPECT_EQ(FoldedCodes(declined.Statuses()), (std::vector<int>{19, 16, 25, 15, 18, 17, 11}));
    EXPECT_EQ(testenv::ReadFile(container), sealed);
    EXPECT_EQ(testenv::ReadFile(file), "memo");
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"memo.txt", "memo_txt.KRVN"}));

    operations::RecordingStatusReport answered(dlg.job);
    answered.QueueSaveAsAnswer(dir + "/memo2.txt");
    dlg.SetStatusReport(&answered);
    RunSilent(kDecrypt, {container});
    EXPECT_EQ(WithoutCrypterProgress(answered.Statuses()),
              (std::vector<int>{19, 16, 25, 15, 18, 8, 11}));
    EXPECT_EQ(testenv::ReadFile(dir + "/memo2.txt"), "memo");
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"memo.txt", "memo2.txt"}));
}

TEST_F(JobTest, WindowSaveDialogDeclinedOrAnswered) {
    const std::string file = dir + "/report.docx";
    testenv::WriteFile(file, "report");
    testenv::WriteFile(dir + "/report_docx.KRVN", "taken");
    support::App().keepOriginal = true;

    EXPECT_FALSE(RunWindow(kEncrypt, file));  // declined: the item never reached encryption
    EXPECT_TRUE(HasEntry(view.Entries(), "SetRowText(1, IDS_OPERATION_CANCELLED)"));
    EXPECT_EQ(view.SaveAsRequests(), std::vector<std::string>{dir + "/report_docx.KRVN"});
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"report.docx", "report_docx.KRVN"}));

    const std::string chosen = sandbox.Path("chosen.KRVN");
    view.QueueSaveAsAnswer(chosen);
    EXPECT_TRUE(RunWindow(kEncrypt, file));
    EXPECT_EQ(engine::IsFileAlreadyEncrypted(chosen), engine::kMagicCurrent);
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"report.docx", "report_docx.KRVN"}));
}

// ---- Stop, pause, resume ----

TEST_F(JobTest, StopDuringArchivingEncryptionAndUnpacking) {
    const auto data = testenv::RandomBytes(3 * MiB, 11);
    const std::string file = dir + "/big.bin";
    const std::string container = Container(dir, "big", "bin");
    auto stopNow = [this] {
        view.QueueQuestionAnswer(true);
        dlg.OnBnClickedStop();
    };
    auto expectStopped = [&](const std::vector<std::string>& names) {
        EXPECT_TRUE(view.Fired());
        EXPECT_EQ(FolderNames(dir), names);
        const auto entries = view.Entries();
        const auto aborted =
            std::find(entries.begin(), entries.end(), "SetRowText(1, IDS_OPERATION_ABORTED)");
        ASSERT_NE(aborted, entries.end());
        EXPECT_NE(std::find(aborted, entries.end(), "SetRowText(1, IDS_STRING_ABORTED)"),
                  entries.end());
        EXPECT_EQ(view.Messages().back().text, "IDS_DATA_OPERATION_FAILED");
        EXPECT_EQ(view.GetControlText(control::kStart), IdleCaption(dlg.job.operationType));
    };

    // Archiving: the archive has begun when the timer starts for it.
    testenv::WriteBytes(file, data);
    view.SetTrigger([](const std::string& e) { return e == "StartProgressTimer(500)"; }, stopNow);
    EXPECT_FALSE(RunWindow(kEncrypt, file));
    expectStopped({"big.bin"});
    EXPECT_EQ(testenv::ReadBytes(file), data);

    // Encryption: at the crypter's first shown percentage.
    view.SetTrigger(
        [](const std::string& e) { return StartsWith(e, "SetRowText(1, IDS_CRYPT_ENCRYPTING"); },
        stopNow);
    EXPECT_FALSE(RunWindow(kEncrypt, file));
    expectStopped({"big.bin"});
    EXPECT_EQ(testenv::ReadBytes(file), data);

    // Unpacking: the container stays whole with its trailer, nothing restored.
    view.SetTrigger(nullptr, nullptr);
    ASSERT_TRUE(RunWindow(kEncrypt, file));
    const std::string sealed = testenv::ReadFile(container);
    view.SetTrigger([](const std::string& e) { return e == "StartProgressTimer(500)"; }, stopNow);
    EXPECT_FALSE(RunWindow(kDecrypt, container));
    expectStopped({"big_bin.KRVN"});
    EXPECT_EQ(testenv::ReadFile(container), sealed);

    // And it decrypts afterwards.
    view.SetTrigger(nullptr, nullptr);
    ASSERT_TRUE(RunWindow(kDecrypt, container));
    EXPECT_EQ(testenv::ReadBytes(file), data);
}

TEST_F(JobTest, StopDuringDecryptionPutsNothingBesideTheContainer) {
    const auto data = testenv::RandomBytes(3 * MiB, 12);
    const std::string file = dir + "/big.bin";
    testenv::WriteBytes(file, data);
    ASSERT_TRUE(RunWindow(kEncrypt, file));
    const std::string container = Container(dir, "big", "bin");
    const std::string sealed = testenv::ReadFile(container);
    view.SetTrigger(
        [](const std::string& e) { return StartsWith(e, "SetRowText(1, IDS_CRYPT_DECRYPTING"); },
        [this] {
            view.QueueQuestionAnswer(true);
            dlg.OnBnClickedStop();
        });
    EXPECT_FALSE(RunWindow(kDecrypt, container));
    EXPECT_TRUE(view.Fired());
    EXPECT_TRUE(HasEntry(view.Entries(), "SetRowText(1, IDS_STRING_ABORTED)"));
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"big_bin.KRVN"});
    EXPECT_EQ(testenv::ReadFile(container), sealed);
}

// The silent view is headless; this report sends a stop request (from its
// own thread, as the pipe does) at the crypter's first decrypting percentage.
class StoppingReport : public operations::RecordingStatusReport {
  public:
    StoppingReport(operations::CKorvaneCryptDlg& dlg) : RecordingStatusReport(dlg.job), dlg_(dlg) {}
    ~StoppingReport() override { Join(); }
    void Join() {
        if (stopper_.joinable())
            stopper_.join();
    }
    bool SendMessage2UI(const std::string& text, StatusCode code, int value) override {
        const bool ok = RecordingStatusReport::SendMessage2UI(text, code, value);
        if (code == StatusCode::DecryptProgress && !text.empty() && !started_) {
            started_ = true;
            stopper_ = std::thread([this] { dlg_.StopFromRequest(true); });
            while (!dlg_.job.stopRequested.load())
                std::this_thread::yield();
        }
        return ok;
    }

  private:
    operations::CKorvaneCryptDlg& dlg_;
    std::thread stopper_;
    bool started_ = false;
};

TEST_F(JobTest, SilentStopRequestDuringDecryptionKeepsTheContainer) {
    const auto data = testenv::RandomBytes(3 * MiB, 13);
    const std::string file = dir + "/big.bin";
    testenv::WriteBytes(file, data);
    RunSilent(kEncrypt, {file});
    const std::string container = Container(dir, "big", "bin");
    const std::string sealed = testenv::ReadFile(container);

    StoppingReport stopping(dlg);
    dlg.SetStatusReport(&stopping);
    const int endsBefore = endCalls.load();
    RunSilent(kDecrypt, {container});
    stopping.Join();
    // Cancelled, and the statuses go on to the end (the request kept them).
    EXPECT_EQ(FoldedCodes(stopping.Statuses()), (std::vector<int>{19, 16, 25, 15, 17, 11}));
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"big_bin.KRVN"});
    EXPECT_EQ(testenv::ReadFile(container), sealed);
    // The worker left the end to the request; Start's wait ended the process.
    EXPECT_EQ(endCalls.load(), endsBefore + 1);
    EXPECT_TRUE(dlg.job.jobItems.empty());
}

TEST_F(JobTest, StopRefusedWhileFinalizingAndStopAnsweredNo) {
    const std::string file = dir + "/doc.txt";
    testenv::WriteBytes(file, testenv::RandomBytes(100000, 2));
    view.SetTrigger(
        [](const std::string& e) { return e == "SetRowText(1, IDS_CRYPTOPT_FINALIZING)"; },
        [this] { dlg.OnBnClickedStop(); });
    EXPECT_TRUE(RunWindow(kEncrypt, file));
    EXPECT_TRUE(view.Fired());
    EXPECT_TRUE(HasEntry(view.Entries(), "ShowMessage(Warning, IDS_OPERATION_IN_PROGRESS)"));
    EXPECT_TRUE(HasEntry(view.Entries(), "StartProgressTimer(2000)"));
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"doc_txt.KRVN"});

    // Stop answered No: the job goes on.
    view.SetTrigger([](const std::string& e) { return e == "StartProgressTimer(500)"; },
                    [this] { dlg.OnBnClickedStop(); });
    EXPECT_TRUE(RunWindow(kDecrypt, dir + "/doc_txt.KRVN"));
    EXPECT_TRUE(HasEntry(view.Entries(), "ShowMessage(Question, IDS_WANT_TO_STOP_DEC_PROCESS)"));
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"doc.txt"});
    EXPECT_FALSE(dlg.job.closeRequested.load());
}

TEST_F(JobTest, PauseHoldsTheWorkerUntilResume) {
    const std::string file = dir + "/big.bin";
    const auto data = testenv::RandomBytes(3 * MiB, 21);
    testenv::WriteBytes(file, data);
    std::atomic<bool> paused{false};
    // Pause as the archive begins (Start's caption reads Pause while running).
    view.SetTrigger([](const std::string& e) { return e == "StartProgressTimer(500)"; },
                    [&] {
                        dlg.OnBnClickedStart();
                        paused = true;
                    });
    support::App().silentMode = false;
    dlg.job.operationType = kEncrypt;
    view.SetControlText(control::kStart, IdleCaption(kEncrypt));
    view.SetControlText(control::kPathEdit, file);
    prompt.QueuePassword(kPassword);
    dlg.OnBnClickedStart();
    while (!paused.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(view.GetControlText(control::kStart), "IDS_BUTTON_RESUME");
    EXPECT_TRUE(dlg.job.paused.load());
    // Held: no archive step and no file change while paused.
    const auto steps = Settled([&] { return dlg.compressor.archiveCounters.chunksDone.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dlg.compressor.archiveCounters.chunksDone.load(), steps);
    EXPECT_TRUE(dlg.HasWorker());

    dlg.OnBnClickedStart();  // Resume
    EXPECT_EQ(view.TimerPeriod(), 2000u);
    EXPECT_FALSE(dlg.job.paused.load());
    dlg.WaitForJobEnd();
    EXPECT_EQ(view.Messages().back().text, "IDS_OPERATION_SUCCESS");
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"big_bin.KRVN"});
}

// Pause lands within one chunk: a 64 MB item paused at 10 % of its
// encryption is held there. Its temporary container grows by at most one
// write of the crypter after the pause (its 256 KiB output buffer, filled by
// the one chunk under way) and not at all while held; a stop then ends it.
TEST_F(JobTest, PauseDuringEncryptionLandsWithinOneChunk) {
    const std::string file = dir + "/big.bin";
    const auto data = testenv::RandomBytes(64 * MiB, 31);
    testenv::WriteBytes(file, data);
    std::string container;
    std::atomic<long long> atPause{-1};
    auto sizeOf = [](const std::string& path) -> long long {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    };
    const std::string prefix = "SetRowText(1, IDS_CRYPT_ENCRYPTING ";
    view.SetTrigger(
        [&](const std::string& e) {
            return StartsWith(e, prefix) && std::stoi(e.substr(prefix.size())) >= 10;
        },
        [&] {
            dlg.OnBnClickedStart();  // Pause, on the worker's own step
            // The item's temporary container, the one file beside it.
            for (const std::string& name : FolderNames(dir))
                if (name != "big.bin")
                    container = dir + "/" + name;
            atPause = sizeOf(container);
        });
    support::App().silentMode = false;
    dlg.job.operationType = kEncrypt;
    view.SetControlText(control::kStart, IdleCaption(kEncrypt));
    view.SetControlText(control::kPathEdit, file);
    prompt.QueuePassword(kPassword);
    dlg.OnBnClickedStart();
    while (atPause.load() < 0 && dlg.HasWorker())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(view.Fired());
    ASSERT_GT(atPause.load(), 0);
    const long long held = Settled([&] { return sizeOf(container); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sizeOf(container), held) << "a paused job writes nothing";
    EXPECT_LE(held - atPause.load(), static_cast<long long>(256 * 1024 + engine::kChunkSize));
    EXPECT_LT(held, static_cast<long long>(64 * MiB / 5));

    view.QueueQuestionAnswer(true);
    dlg.OnBnClickedStop();
    dlg.WaitForJobEnd();
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(testenv::ReadBytes(file), data);
}

// An open-path request may come the moment a job has ended: its busy flag is
// clear while the worker has not quite returned. That Start waits for the
// worker's end and runs the new job instead of dropping it.
TEST_F(JobTest, StartRightAfterTheBusyFlagClearsRunsTheNewJob) {
    const std::string first = dir + "/first.txt";
    const std::string second = dir + "/second.txt";
    testenv::WriteFile(first, "first");
    testenv::WriteFile(second, "second");
    support::App().silentMode = false;
    dlg.job.operationType = kEncrypt;
    view.SetControlText(control::kStart, IdleCaption(kEncrypt));
    view.SetControlText(control::kPathEdit, first);
    prompt.QueuePassword(kPassword);
    dlg.OnBnClickedStart();
    dlg.job.jobEndEvent.Wait();  // set with the busy flag's clearing
    ASSERT_FALSE(dlg.job.operationActive.load());
    view.SetControlText(control::kPathEdit, second);
    prompt.QueuePassword(kPassword);
    dlg.OnBnClickedStart();
    dlg.WaitForJobEnd();
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"first_txt.KRVN", "second_txt.KRVN"}));
}

// ---- Job verdicts ----

// A window job of two items: the box shown at its end and what the list keeps.
// Only a job whose every item succeeded is a success (whose OK empties the
// list for the next job); otherwise the failure warning, and every row stays
// with its own status. A succeeded item's container stays in place whatever
// the others came to.
TEST_F(JobTest, WindowJobOutcomes) {
    enum Item { Good, BadName, Encrypted };
    struct Case {
        const char* name;
        std::array<Item, 2> items;
        bool stopInSecond;
        bool success;
    };
    const Case cases[] = {
        {"all ok", {Good, Good}, false, true},
        {"first failed", {BadName, Good}, false, false},
        {"last failed", {Good, BadName}, false, false},
        {"all failed", {BadName, BadName}, false, false},
        {"first refused", {Encrypted, Good}, false, false},
        {"stopped", {Good, Good}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::array<std::string, 2> paths;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string stem = std::string(1, char('a' + i));
            // A name that is not UTF-8 cannot be stored: that item fails.
            paths[i] = dir + "/" + stem + (c.items[i] == BadName ? "\xff" : "") + ".txt";
            testenv::WriteFile(paths[i], c.items[i] == Encrypted ? "KRVANEE..." : "item " + stem);
        }
        view.SetTrigger(
            [&](const std::string& e) {
                return c.stopInSecond && view.RowCount() == 2 && StartsWith(e, "SetRowText(1, ");
            },
            [this] {
                view.QueueQuestionAnswer(true);
                dlg.OnBnClickedStop();
            });

        const bool success = RunWindowPaths(kEncrypt, {paths[0], paths[1]});
        EXPECT_EQ(success, c.success);
        EXPECT_EQ(view.Messages().back().text,
                  c.success ? "IDS_OPERATION_SUCCESS" : "IDS_DATA_OPERATION_FAILED");
        EXPECT_EQ(view.GetControlText(control::kStart), "IDS_STATIC_ENCRYPT");
        if (c.success) {
            EXPECT_EQ(view.RowCount(), 0u);  // emptied for the next job
        } else {
            // Rows stay, the first item's at the bottom; so does the path.
            ASSERT_EQ(view.RowCount(), 2u);
            EXPECT_EQ(view.GetControlText(control::kPathEdit), paths[0]);
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const std::size_t row = paths.size() - 1 - i;
                EXPECT_EQ(view.RowText(row, 0), paths[i]);
                const std::string status = view.RowText(row, 1);
                if (c.stopInSecond && i == 1)
                    EXPECT_EQ(status, "IDS_STRING_ABORTED");
                else if (c.items[i] == BadName)
                    EXPECT_EQ(status, "IDS_FAILED_STRING");
                else if (c.items[i] == Encrypted)
                    EXPECT_EQ(status, "IDS_FILE_ALREADY_ENCRYPTED");
                else
                    EXPECT_EQ(status, "IDS_FILE_ENCRYPTED");
            }
        }
        // What each item came to on disk.
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string stem = std::string(1, char('a' + i));
            const bool encrypted = c.items[i] == Good && !(c.stopInSecond && i == 1);
            EXPECT_EQ(testenv::Exists(Container(dir, stem, "txt")), encrypted) << stem;
            EXPECT_EQ(testenv::Exists(paths[i]), !encrypted) << stem;
        }
        EXPECT_EQ(FolderNames(dir).size(), paths.size());  // nothing half-made
        if (c.stopInSecond) {
            EXPECT_TRUE(view.Fired());
            ASSERT_TRUE(RunWindow(kDecrypt, Container(dir, "a", "txt")));
            EXPECT_EQ(testenv::ReadFile(paths[0]), "item a");
        }
    }
}

TEST_F(JobTest, LastItemFailingFailsTheJob) {
    const std::string first = dir + "/first.txt";
    const std::string last = dir + "/last.txt";
    testenv::WriteFile(first, "first");
    testenv::WriteFile(last, "last");
    testenv::WriteFile(dir + "/last_txt.KRVN", "taken");
    // The save dialog answers a folder that does not exist: the container
    // cannot be put into place.
    view.QueueSaveAsAnswer(sandbox.Path("no/such/folder/last.KRVN"));
    EXPECT_FALSE(RunWindowPaths(kEncrypt, {first, last}));
    EXPECT_EQ(view.Messages().back().text, "IDS_DATA_OPERATION_FAILED");
    EXPECT_EQ(dlg.job.filesProcessed.load(), 1u);  // the item not placed is not counted
    EXPECT_EQ(FolderNames(dir),
              (std::vector<std::string>{"first_txt.KRVN", "last.txt", "last_txt.KRVN"}));
    EXPECT_EQ(testenv::ReadFile(last), "last");
    EXPECT_TRUE(HasEntry(view.Entries(), "SetRowText(1, IDS_FAILED_STRING)"));
}

// Root reads every file, so as root the job runs in a child that has given up
// its privileges.
TEST_F(JobTest, WindowAccessDeniedStopsTheJobThere) {
    namespace fs = std::filesystem;
    const std::string denied = dir + "/denied.txt";
    const std::string after = dir + "/after.txt";
    testenv::WriteFile(denied, "denied");
    testenv::WriteFile(after, "after");
    ASSERT_EQ(chmod(denied.c_str(), 0), 0);
    auto runAndCheck = [&] {
        const bool ok = RunWindowPaths(kEncrypt, {denied, after});
        const auto entries = view.Entries();
        return !ok && HasEntry(entries, "SetRowText(1, KORVANE_DB_FILE)") &&
               !HasEntry(entries, "InsertRowAtTop(" + after + ")") &&
               view.Messages().back().text == "IDS_DATA_OPERATION_FAILED" &&
               testenv::ReadFile(after) == "after";
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(runAndCheck());
        return;
    }
    for (fs::path p = dir; p != p.root_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
        if (p == fs::path(sandbox.Root()))
            break;
    }
    fs::permissions(after, fs::perms::others_read, fs::perm_options::add);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        _exit(runAndCheck() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(JobTest, AlreadyEncryptedAloneFailsAndAnEmptyFolderFindsNothing) {
    testenv::WriteFile(dir + "/c.bin", "KRVANEE...");
    EXPECT_FALSE(RunWindow(kEncrypt, dir + "/c.bin"));
    EXPECT_TRUE(HasEntry(view.Entries(), "SetRowText(1, IDS_FILE_ALREADY_ENCRYPTED)"));
    EXPECT_EQ(view.Messages().back().text, "IDS_DATA_OPERATION_FAILED");

    std::filesystem::create_directories(sandbox.Path("empty"));
    EXPECT_FALSE(RunWindow(kEncrypt, sandbox.Path("empty")));
    EXPECT_EQ(view.Messages().back().text, "IDS_NO_FILE_FOUND");
    EXPECT_TRUE(view.IsEnabled(control::kKeepOriginal));
    EXPECT_EQ(view.GetControlText(control::kStart), "IDS_STATIC_ENCRYPT");
    EXPECT_FALSE(dlg.job.operationActive.load());
}

TEST_F(JobTest, StopRequestWithoutAJobReturns) {
    const auto started = std::chrono::steady_clock::now();
    dlg.StopFromRequest(false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(dlg.job.statusSuppressed.load());
    EXPECT_FALSE(dlg.job.stopRequested.load());
}

}  // namespace
