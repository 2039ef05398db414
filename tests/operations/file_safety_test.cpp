// Whole jobs that must never lose or replace a file they were not asked to:
// answers naming the job's own files, a stop's clean-up, containers over the
// size limit, names that cannot be stored, unknown volumes, archives that
// unpack to more than there is room for.
#include <filesystem>
#include <optional>

#include "JobTestSupport.h"
#include "engine/Crypter.h"
#include "platform/File.h"

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
constexpr std::uint64_t MiB = 1048576;

bool HasEntry(const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

std::string LogText() {
    return testenv::Exists(support::LogFilePath()) ? testenv::ReadFile(support::LogFilePath())
                                                   : std::string();
}

// ---- Save-as answers ----

TEST_F(JobTest, AnswersThatAreOrWouldReplaceAJobFileAreDeclined) {
    const std::string linked = sandbox.Path("linked");
    fs::create_directory_symlink(dir, linked);
    const std::string item = dir + "/note.txt";
    const std::string taken = dir + "/note_txt.KRVN";
    const std::string memo = dir + "/memo.txt";
    const std::string container = dir + "/memo_txt.KRVN";
    testenv::WriteFile(memo, "memo");
    RunSilent(kEncrypt, {memo}, operations::kOriginalActionKeep);
    const std::string sealed = testenv::ReadFile(container);

    struct Case {
        int op;
        std::string answer;
    };
    const Case cases[] = {
        {kEncrypt, item},
        {kEncrypt, linked + "/note.txt"},
        {kEncrypt, dir + "/./note.txt"},
        {kEncrypt, dir + "/note.tmp.KRVN"},  // the temporary container's name
        {kDecrypt, container},
        {kDecrypt, linked + "/memo_txt.KRVN"},
        {kDecrypt, dir + "/./memo_txt.KRVN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        testenv::WriteFile(item, "the note");
        testenv::WriteFile(taken, "someone's file");
        operations::RecordingStatusReport caseReport(dlg.job);
        caseReport.QueueSaveAsAnswer(c.answer);
        dlg.SetStatusReport(&caseReport);
        if (c.op == kEncrypt) {
            RunSilent(kEncrypt, {item});
            EXPECT_EQ(WithoutCrypterProgress(caseReport.Statuses()),
                      (std::vector<int>{19, 16, 14, 18, 17, 11}));
        } else {
            RunSilent(kDecrypt, {container});
            EXPECT_EQ(WithoutCrypterProgress(caseReport.Statuses()),
                      (std::vector<int>{19, 16, 25, 15, 18, 17, 11}));
        }
        EXPECT_EQ(testenv::ReadFile(item), "the note");
        EXPECT_EQ(testenv::ReadFile(taken), "someone's file");
        EXPECT_EQ(testenv::ReadFile(memo), "memo");
        EXPECT_EQ(testenv::ReadFile(container), sealed);
        EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"memo.txt", "memo_txt.KRVN",
                                                              "note.txt", "note_txt.KRVN"}));
    }

    // The save dialog's answer is held to the same rule.
    view.QueueSaveAsAnswer(linked + "/memo_txt.KRVN");
    EXPECT_FALSE(RunWindow(kDecrypt, container));
    EXPECT_TRUE(HasEntry(view.Entries(), "SetRowText(1, IDS_OPERATION_CANCELLED)"));
    EXPECT_EQ(testenv::ReadFile(container), sealed);
    EXPECT_EQ(testenv::ReadFile(memo), "memo");
}

// ---- Stop ----

TEST_F(JobTest, StopRemovesOnlyWhatTheJobMadeAndOnlyOnce) {
    const auto data = testenv::RandomBytes(3 * MiB, 21);
    const std::string file = dir + "/big.bin";
    const std::string output = dir + "/big_bin.KRVN";
    testenv::WriteBytes(file, data);
    // The output name is free when the item starts; a user's file turns up
    // there while the archive is being written, and then the job is stopped.
    view.SetTrigger([](const std::string& e) { return e == "StartProgressTimer(500)"; },
                    [&] {
                        testenv::WriteFile(output, "a user's file");
                        view.QueueQuestionAnswer(true);
                        dlg.OnBnClickedStop();
                    });
    EXPECT_FALSE(RunWindow(kEncrypt, file));
    ASSERT_TRUE(view.Fired());
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"big.bin", "big_bin.KRVN"}));
    EXPECT_EQ(testenv::ReadFile(output), "a user's file");
    EXPECT_EQ(testenv::ReadBytes(file), data);

    // A later stop while idle has nothing of its own left to remove.
    testenv::WriteFile(dir + "/big.tmp", "planted");
    testenv::WriteFile(dir + "/big.tmp.KRVN", "planted");
    dlg.StopFromRequest(true);
    EXPECT_EQ(FolderNames(dir),
              (std::vector<std::string>{"big.bin", "big.tmp", "big.tmp.KRVN", "big_bin.KRVN"}));
    EXPECT_EQ(testenv::ReadFile(output), "a user's file");
}

// ---- Size limit of the sealed container ----

TEST(SealedContainerSizeTest, MatchesWhatTheCrypterWritesAndTheLimit) {
    testenv::Sandbox sandbox(false);
    CKorvaneCrypter crypter;
    for (const std::uint64_t size : {0u, 1u, 11u, 12u, 13u, 27u, 28u, 8187u, 8188u, 8192u, 8205u}) {
        const std::string source = sandbox.Path("s" + std::to_string(size));
        testenv::WriteBytes(source, testenv::RandomBytes(size, 7));
        const std::string container = source + ".KRVN";
        ASSERT_EQ(crypter.EncryptFile(source, "s.tmp", container, "pw", nullptr), 0) << size;
        // EncryptFile leaves the trailer to the caller: four bytes more when sealed.
        EXPECT_EQ(fs::file_size(container) + 4, engine::SealedContainerSize(size)) << size;
    }
    // The largest source whose sealed container decryption still accepts.
    EXPECT_EQ(engine::SealedContainerSize(3221224251ULL), 3221225459ULL);
    EXPECT_GT(engine::SealedContainerSize(3221224252ULL), operations::kItemSizeLimit);
}

TEST_F(JobTest, AContainerOverTheSizeLimitIsNeverMade) {
    // A small limit stands for 3 GiB: an item under it whose container is over it.
    constexpr std::uint64_t kLimit = 64 * 1024;
    dlg.SetItemSizeLimit(kLimit);
    struct Case {
        std::string name;
        std::vector<std::uint8_t> data;
        std::vector<int> expected;
        bool containerMade;
    };
    const Case cases[] = {
        {"incompressible", testenv::RandomBytes(kLimit - 500, 3), {19, 16, 14, 20, 11}, false},
        {"compressible",
         std::vector<std::uint8_t>(kLimit - 500, 'a'),
         {19, 16, 14, 7, 23, 24, 11},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name + ".bin";
        testenv::WriteBytes(file, c.data);
        operations::RecordingStatusReport caseReport(dlg.job);
        dlg.SetStatusReport(&caseReport);
        RunSilent(kEncrypt, {file});
        std::vector<int> codes = FoldedCodes(caseReport.Statuses());
        std::erase(codes, 14);
        std::vector<int> expected = c.expected;
        std::erase(expected, 14);
        EXPECT_EQ(codes, expected);
        if (!c.containerMade) {
            EXPECT_EQ(testenv::ReadBytes(file), c.data);
            EXPECT_EQ(FolderNames(dir), std::vector<std::string>{c.name + ".bin"});
            fs::remove(file);
        } else {
            const std::string container = dir + "/" + c.name + "_bin.KRVN";
            EXPECT_LE(fs::file_size(container), kLimit);
            RunSilent(kDecrypt, {container});
            EXPECT_EQ(testenv::ReadBytes(file), c.data);
        }
    }
}

// ---- Names that cannot be stored exactly ----

TEST_F(JobTest, NamesThatAreNotUtf8AreRefusedBeforeAnythingIsWritten) {
    const std::string bad1 = dir + "/caf\xE9.txt";
    const std::string bad2 = dir + "/caf\xEA.txt";
    testenv::WriteFile(bad1, "one");
    testenv::WriteFile(bad2, "two");
    RunSilent(kEncrypt, {bad1});
    EXPECT_EQ(FoldedCodes(report.Statuses()), (std::vector<int>{19, 16, 6, 11}));

    // In a folder they are refused one by one; the others are encrypted.
    testenv::WriteFile(dir + "/ok.txt", "ok");
    RunWindow(kEncrypt, dir);  // its verdict is that of whichever item came last
    std::vector<std::string> expected = {"caf\xE9.txt", "caf\xEA.txt", "ok_txt.KRVN"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(dir), expected);
    EXPECT_EQ(testenv::ReadFile(bad1), "one");
    EXPECT_EQ(testenv::ReadFile(bad2), "two");
    EXPECT_TRUE(HasEntry(view.Entries(), "SetRowText(1, IDS_FAILED_STRING)"));
    EXPECT_NE(LogText().find("is not valid UTF-8"), std::string::npos);

    // The crypter itself never stores such a name.
    CKorvaneCrypter crypter;
    EXPECT_EQ(crypter.EncryptFile(bad1, "caf\xE9.txt.tmp", dir + "/x.KRVN", kPassword, nullptr),
              engine::kEncryptMissingArgument);
    EXPECT_FALSE(testenv::Exists(dir + "/x.KRVN"));
}

// ---- Unknown volumes ----

TEST_F(JobTest, AnItemOnNoKnownVolumeFailsWithoutADiskSpaceVerdict) {
    const std::string file = dir + "/note.txt";
    testenv::WriteFile(file, "note");
    RunSilent(kEncrypt, {file}, operations::kOriginalActionKeep);
    const std::string container = dir + "/note_txt.KRVN";
    fs::remove(file);
    const std::string sealed = testenv::ReadFile(container);

    platform::FakeVolumeProvider elsewhere;
    elsewhere.Add({sandbox.Path("vol"), "ext4", true, false}, std::uint64_t{1} << 40);
    dlg.SetVolumeProvider(&elsewhere);
    for (const int op : {kEncrypt, kDecrypt}) {
        SCOPED_TRACE(op);
        const std::string target = op == kEncrypt ? dir + "/other.txt" : container;
        if (op == kEncrypt)
            testenv::WriteFile(target, "other");
        operations::RecordingStatusReport caseReport(dlg.job);
        dlg.SetStatusReport(&caseReport);
        RunSilent(op, {target});
        EXPECT_EQ(FoldedCodes(caseReport.Statuses()), (std::vector<int>{19, 16, 6, 11}));
        if (op == kEncrypt)
            fs::remove(target);
    }
    EXPECT_EQ(testenv::ReadFile(container), sealed);
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"note_txt.KRVN"});
    EXPECT_NE(LogText().find("### No known volume holds " + dir), std::string::npos);
}

// ---- Placing the container ----

// A container that lies at its output name but whose folder cannot be flushed
// ends the same way whether it was renamed or copied there: the item counts
// as encrypted and the original is kept (its deletion might outlive the
// container's name after a crash).
TEST_F(JobTest, AFolderThatCannotBeFlushedKeepsTheOriginalOnBothPaths) {
    const std::string other = sandbox.Path("other");
    fs::create_directories(other);
    struct Case {
        std::string name;
        std::optional<std::string> answer;  // none: the output name is free (rename)
        std::string containerAt;
    };
    const Case cases[] = {
        {"rename", std::nullopt, dir + "/note_txt.KRVN"},
        {"copy", other + "/copied.KRVN", other + "/copied.KRVN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = dir + "/note.txt";
        testenv::WriteFile(item, "the note");
        operations::RecordingStatusReport caseReport(dlg.job);
        if (c.answer) {
            testenv::WriteFile(dir + "/note_txt.KRVN", "taken");
            caseReport.QueueSaveAsAnswer(*c.answer);
        }
        dlg.SetStatusReport(&caseReport);
        platform::InjectFolderSyncFault(true);
        RunSilent(kEncrypt, {item});
        platform::InjectFolderSyncFault(false);
        std::vector<int> codes = WithoutCrypterProgress(caseReport.Statuses());
        std::erase(codes, 18);
        EXPECT_EQ(codes, (std::vector<int>{19, 16, 14, 7, 23, 24, 11}));
        EXPECT_EQ(testenv::ReadFile(item), "the note");
        ASSERT_EQ(engine::IsFileAlreadyEncrypted(c.containerAt), engine::kMagicCurrent);
        fs::remove(item);
        RunSilent(kDecrypt, {c.containerAt});
        EXPECT_EQ(testenv::ReadFile(platform::FolderPart(c.containerAt) + "/note.txt"), "the note");
        fs::remove_all(dir);
        fs::remove_all(other);
        fs::create_directories(dir);
        fs::create_directories(other);
    }
}

// ---- Unpacking ----

TEST_F(JobTest, AnArchiveDeclaringMoreThanTheRoomLeftIsNotUnpacked) {
    // 20 MiB of zeros pack into a few KiB: a small container that unpacks big.
    const std::string file = dir + "/zeros.bin";
    testenv::WriteBytes(file, std::vector<std::uint8_t>(20 * MiB, 0));
    RunSilent(kEncrypt, {file});
    const std::string container = dir + "/zeros_bin.KRVN";
    ASSERT_LT(fs::file_size(container), MiB);
    const std::string sealed = testenv::ReadFile(container);

    volumes.SetFreeBytes("/", 8 * MiB);
    operations::RecordingStatusReport bomb(dlg.job);
    dlg.SetStatusReport(&bomb);
    RunSilent(kDecrypt, {container});
    EXPECT_EQ(FoldedCodes(bomb.Statuses()), (std::vector<int>{19, 16, 25, 15, 6, 11}));
    EXPECT_EQ(testenv::ReadFile(container), sealed);
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"zeros_bin.KRVN"});

    // With room it restores as usual.
    volumes.SetFreeBytes("/", 64 * MiB);
    RunSilent(kDecrypt, {container});
    EXPECT_EQ(fs::file_size(file), 20 * MiB);
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"zeros.bin"});
}

TEST_F(JobTest, DecryptionStopsTheTimerBeforeTheClosingText) {
    const std::string file = dir + "/memo.txt";
    testenv::WriteFile(file, "memo");
    ASSERT_TRUE(RunWindow(kEncrypt, file));
    ASSERT_TRUE(RunWindow(kDecrypt, dir + "/memo_txt.KRVN"));
    // The closing text is the last one shown; the timer of the unpacking
    // stopped between its start and that text.
    const auto entries = view.Entries();
    const auto closing = std::find(entries.rbegin(), entries.rend(),
                                   std::string("SetRowText(1, IDS_FILE_DECRYPTED)"));
    ASSERT_NE(closing, entries.rend());
    const auto start = std::find(closing, entries.rend(), std::string("StartProgressTimer(500)"));
    ASSERT_NE(start, entries.rend());
    EXPECT_NE(std::find(closing, start, std::string("StopProgressTimer()")), start);
}

}  // namespace
