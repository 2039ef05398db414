/*
 * Checks the path names that encryption and decryption derive from an item's path.
 * ComputeEncryptNames gives the temporary archive, the temporary container, the final container
 * and the name stored inside it. ReserveEncryptTemporaries then moves the temporaries past any
 * name already on disk. The window tests drive ResolveEncryptOutput and ResolveExistingOutput
 * through the fixture's view and report objects, which queue the Save As answers and record each
 * request and status.
 */
#include <filesystem>

#include "OpsTestSupport.h"
#include "engine/Crypter.h"
#include "operations/Naming.h"

namespace {

namespace fs = std::filesystem;
using operations::StatusCode;

// Each row traces one item. The archive and the container drop the last extension of the final
// component, so archive.tar.gz gives archive.tar.tmp. The output turns only that last dot into an
// underscore (archive.tar_gz.KRVN), and the stored name appends .tmp to the whole name. A
// temporary folder moves only the archive: the container stays beside the item, and a trailing
// slash on the folder adds no second slash.
TEST(EncryptNamesTest, NamesOfEveryKindOfItem) {
    struct Case {
        const char* item;
        const char* tempFolder;
        const char* tempArchive;
        const char* tempContainer;
        const char* output;
        const char* stored;
    };
    const Case cases[] = {
        {"/d/Docs/report.docx", "", "/d/Docs/report.tmp", "/d/Docs/report.tmp.KRVN",
         "/d/Docs/report_docx.KRVN", "report.docx.tmp"},
        {"/d/Docs/notes", "", "/d/Docs/notes.tmp", "/d/Docs/notes.tmp.KRVN", "/d/Docs/notes.KRVN",
         "notes.tmp"},
        {"/d/Docs/archive.tar.gz", "", "/d/Docs/archive.tar.tmp", "/d/Docs/archive.tar.tmp.KRVN",
         "/d/Docs/archive.tar_gz.KRVN", "archive.tar.gz.tmp"},
        {"/d/Docs/.profile", "", "/d/Docs/.tmp", "/d/Docs/.tmp.KRVN", "/d/Docs/_profile.KRVN",
         ".profile.tmp"},
        {"/d/Docs/memo.", "", "/d/Docs/memo.tmp", "/d/Docs/memo.tmp.KRVN", "/d/Docs/memo_.KRVN",
         "memo..tmp"},
        {"/d/Docs/report.tmp", "", "/d/Docs/report.tmp", "/d/Docs/report.tmp.KRVN",
         "/d/Docs/report_tmp.KRVN", "report.tmp.tmp"},
        {"/d/v1.2/notes", "", "/d/v1.2/notes.tmp", "/d/v1.2/notes.tmp.KRVN", "/d/v1.2/notes.KRVN",
         "notes.tmp"},
        // The item's volume is short of room: the archive goes to the temporary folder.
        {"/d/Docs/archive.tar.gz", "/t/Temp", "/t/Temp/archive.tar.tmp",
         "/d/Docs/archive.tar.tmp.KRVN", "/d/Docs/archive.tar_gz.KRVN", "archive.tar.gz.tmp"},
        {"/d/Docs/notes", "/t/Temp/", "/t/Temp/notes.tmp", "/d/Docs/notes.tmp.KRVN",
         "/d/Docs/notes.KRVN", "notes.tmp"},
        {"/d/Docs/.profile", "/tmp", "/tmp/.tmp", "/d/Docs/.tmp.KRVN", "/d/Docs/_profile.KRVN",
         ".profile.tmp"},
    };
    for (const auto& c : cases) {
        const auto n = operations::ComputeEncryptNames(c.item, c.tempFolder);
        ASSERT_TRUE(n) << c.item;
        EXPECT_EQ(n->tempArchive, c.tempArchive) << c.item;
        EXPECT_EQ(n->tempContainer, c.tempContainer) << c.item;
        // tempContainerBase is the container path without its .KRVN suffix.
        EXPECT_EQ(n->tempContainerBase + ".KRVN", n->tempContainer) << c.item;
        EXPECT_EQ(n->outputContainer, c.output) << c.item;
        // Decryption's hidden-name rule relies on the same container names.
        EXPECT_EQ(n->folder + "/" + engine::ContainerNameFor(n->name), c.output) << c.item;
        EXPECT_EQ(n->storedName, c.stored) << c.item;
    }
}

// An item with no folder part, or with an empty final name, yields no names at all.
TEST(EncryptNamesTest, ItemsWhoseNamesCannotBeFormed) {
    EXPECT_FALSE(operations::ComputeEncryptNames("no-folder.txt"));
    EXPECT_FALSE(operations::ComputeEncryptNames("/d/Docs/"));
    // The longest name derived, the stem plus .tmp.KRVN, is 259 characters here and 249 for the
    // 240-character name below.
    EXPECT_FALSE(
        operations::ComputeEncryptNames("/d/Docs/" + std::string(250, 'a')));  // output > NAME_MAX
    EXPECT_TRUE(operations::ComputeEncryptNames("/d/Docs/" + std::string(240, 'a')));
}

TEST(DecryptNamesTest, RestoredPathsAndArchiveTest) {
    // DecryptPlacementBase takes the .KRVN suffix off the container path and keeps its folder.
    EXPECT_EQ(operations::DecryptPlacementBase("/d/Docs/report_docx.KRVN"), "/d/Docs/report_docx");
    // The one rule for the name a decrypted file stands for; a path that
    // comes back unchanged has no extension to take off.
    EXPECT_EQ(engine::RestoredPathOf("/d/Docs/report.docx.tmp"), "/d/Docs/report.docx");
    EXPECT_EQ(engine::RestoredPathOf("/t/Temp/report.docx.tmp"), "/t/Temp/report.docx");
    EXPECT_EQ(engine::RestoredPathOf("/d/Docs/.profile.tmp"), "/d/Docs/.profile");
    EXPECT_EQ(engine::RestoredPathOf("/d/v1.2/notes"),
              "/d/v1.2/notes");  // never cut inside a folder
    // Nothing left of the name: the crypter refuses such a stored name first.
    EXPECT_EQ(engine::RestoredPathOf("/d/Docs/.tmp"), "/d/Docs/");

    struct Case {
        const char* path;
        bool expected;
    };
    // The final component must end in exactly .tmp. Case matters, a longer suffix fails, and a
    // .tmp folder higher up in the path does not count.
    const Case archives[] = {{"/d/x.tmp", true},
                             {"/d/x.TMP", false},
                             {"/d/x.tmp2", false},
                             {"/d/a.tmp/b", false},
                             {"/d/x.txt.tmp", true}};
    for (const auto& c : archives)
        EXPECT_EQ(operations::IsFileValidForDecompress(c.path), c.expected) << c.path;

    // Folders are compared whole and case-sensitively, and two bare names with no folder count as
    // sharing one.
    const Case sameFolder[] = {{"/A/x.KRVN|/a/y.KRVN", false},
                               {"/A/x.KRVN|/A/y.KRVN", true},
                               {"/A/B/x|/A/y", false},
                               {"x|y", true}};
    for (const auto& c : sameFolder) {
        const std::string pair = c.path;
        // Each case packs both paths into one string, split at the bar.
        const auto bar = pair.find('|');
        EXPECT_EQ(
            operations::IsPathBelongToSameCurntDirectory(pair.substr(0, bar), pair.substr(bar + 1)),
            c.expected)
            << c.path;
    }
}

// Gives each test an existing Docs folder in the sandbox. The base class and docs' member
// initializer both run before the constructor body, so create_directories already sees the full
// path.
class NamingTest : public opstest::OpsTest {
  protected:
    NamingTest() { fs::create_directories(docs); }
    std::string docs = sandbox.Path("Docs");
};

// For report.tmp the computed temporary archive is the item itself, so reservation has to step to
// report~1.tmp rather than overwrite the item.
TEST_F(NamingTest, ItemNamedLikeItsTemporaryArchiveStaysIntact) {
    const std::string item = docs + "/report.tmp";
    testenv::WriteFile(item, "original contents");
    auto names = operations::ComputeEncryptNames(item);
    ASSERT_TRUE(names);
    // Reservation creates the container as an empty file but only picks a free name for the
    // archive.
    ASSERT_TRUE(operations::ReserveEncryptTemporaries(*names));
    EXPECT_NE(names->tempArchive, item);
    EXPECT_EQ(names->tempArchive, docs + "/report~1.tmp");
    EXPECT_FALSE(testenv::Exists(names->tempArchive));  // the compressor creates it
    EXPECT_EQ(names->tempContainer, docs + "/report.tmp.KRVN");
    EXPECT_EQ(fs::file_size(names->tempContainer), 0u);  // reserved
    EXPECT_EQ(testenv::ReadFile(item), "original contents");
}

// Any existing entry takes a name, even a symbolic link or a dangling one, and archive and
// container are numbered separately. Both a.tmp and a~1.tmp are taken, so the archive gets
// a~2.tmp; only a.tmp.KRVN is taken, so the container gets a~1.tmp.KRVN.
TEST_F(NamingTest, TakenAndPlantedTemporaryNamesAreNeverReused) {
    const std::string item = docs + "/a.txt";
    testenv::WriteFile(item, "a");
    testenv::WriteFile(sandbox.Path("victim"), "keep me");
    fs::create_symlink(sandbox.Path("victim"), docs + "/a.tmp.KRVN");  // planted link
    fs::create_symlink(sandbox.Path("nowhere"), docs + "/a.tmp");      // dangling link
    testenv::WriteFile(docs + "/a~1.tmp", "someone else's");

    auto names = operations::ComputeEncryptNames(item);
    ASSERT_TRUE(names);
    ASSERT_TRUE(operations::ReserveEncryptTemporaries(*names));
    EXPECT_EQ(names->tempArchive, docs + "/a~2.tmp");
    EXPECT_EQ(names->tempContainer, docs + "/a~1.tmp.KRVN");
    EXPECT_EQ(names->tempContainerBase, docs + "/a~1.tmp");
    // symlink_status checks that the reserved container is itself a regular file and not a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(names->tempContainer)));
    // Neither link was followed: the linked file keeps its contents, and the dangling link's
    // target was never created.
    EXPECT_EQ(testenv::ReadFile(sandbox.Path("victim")), "keep me");
    EXPECT_EQ(testenv::ReadFile(docs + "/a~1.tmp"), "someone else's");
    EXPECT_FALSE(testenv::Exists(sandbox.Path("nowhere")));
}

// A placement tells whether the output was declined, whether it is moved or copied into place, and
// the path it goes to.
TEST_F(NamingTest, TakenOutputInTheWindow) {
    const std::string item = docs + "/report.docx";
    const std::string proposed = docs + "/report_docx.KRVN";
    testenv::WriteFile(item, "doc");

    // Free name: moved into place, nobody asked.
    auto placement = dlg.ResolveEncryptOutput(item, proposed);
    EXPECT_FALSE(placement.declined);
    EXPECT_TRUE(placement.move);
    EXPECT_EQ(placement.path, proposed);
    EXPECT_TRUE(view.SaveAsRequests().empty());

    testenv::WriteFile(proposed, "older container");
    // A top row lets the declined item be marked Cancelled in the window.
    view.InsertRowAtTop(item);
    placement = dlg.ResolveEncryptOutput(item, proposed);  // no answer queued: cancelled
    EXPECT_TRUE(placement.declined);
    EXPECT_EQ(view.SaveAsRequests(), std::vector<std::string>{proposed});
    EXPECT_EQ(view.RowText(0, 1), "Cancelled");
    // The logged failure must carry the proposed path.
    EXPECT_NE(LogText().find(">>> Failed Encryption cancelled by user during saveAs in "
                             "CKorvaneCrypter::DecryptFile [File: " +
                             proposed + "]"),
              std::string::npos);
    // Declining changes neither the item nor the older container.
    EXPECT_EQ(testenv::ReadFile(item), "doc");
    EXPECT_EQ(testenv::ReadFile(proposed), "older container");

    view.QueueSaveAsAnswer(docs + "/other.KRVN");
    placement = dlg.ResolveEncryptOutput(item, proposed);
    EXPECT_FALSE(placement.declined);
    EXPECT_FALSE(placement.move);  // a path from the dialog is copied into place
    EXPECT_EQ(placement.path, docs + "/other.KRVN");

    // Choosing the item itself would lose it.
    view.QueueSaveAsAnswer(item);
    EXPECT_TRUE(dlg.ResolveEncryptOutput(item, proposed).declined);
}

// In silent mode the Save As answers come from the report object, so the window records no request
// at all.
TEST_F(NamingTest, TakenOutputInSilentMode) {
    support::App().silentMode = true;
    const std::string item = docs + "/report.docx";
    const std::string proposed = docs + "/report_docx.KRVN";
    testenv::WriteFile(item, "doc");
    testenv::WriteFile(proposed, "older container");
    // jobPath is the item, which is the text the Cancelled status below is checked against.
    dlg.job.jobPath = item;

    report.QueueSaveAsAnswer(docs + "/report2.KRVN");
    auto placement = dlg.ResolveEncryptOutput(item, proposed);
    EXPECT_TRUE(placement.move);  // same folder
    EXPECT_EQ(placement.path, docs + "/report2.KRVN");

    // An answer in another folder is copied instead of moved.
    report.QueueSaveAsAnswer(sandbox.Path("elsewhere/r.KRVN"));
    placement = dlg.ResolveEncryptOutput(item, proposed);
    EXPECT_FALSE(placement.move);
    EXPECT_FALSE(placement.declined);

    // An unreadable answer never reuses the previous one.
    report.QueueSaveAsAnswer(std::nullopt);
    EXPECT_TRUE(dlg.ResolveEncryptOutput(item, proposed).declined);
    report.QueueSaveAsAnswer(std::string());
    EXPECT_TRUE(dlg.ResolveEncryptOutput(item, proposed).declined);

    // Four calls leave six statuses. Index 0 is the first call's SaveAsRequest for the proposed
    // path, and indices 3 and 5 are the Cancelled statuses of the two declined calls.
    const auto statuses = report.Statuses();
    ASSERT_EQ(statuses.size(), 6u);
    EXPECT_EQ(statuses[0].code, StatusCode::SaveAsRequest);
    EXPECT_EQ(statuses[0].text, proposed);
    EXPECT_EQ(statuses[3].code, StatusCode::Cancelled);
    EXPECT_EQ(statuses[3].text, item);
    EXPECT_EQ(statuses[5].code, StatusCode::Cancelled);
    EXPECT_TRUE(view.SaveAsRequests().empty());
}

// ResolveExistingOutput gets the tentative path with .tmp on and asks about the restored name
// without it. When answered, it returns the chosen path and sets decryptedTempPath to that path
// plus .tmp.
TEST_F(NamingTest, ExistingRestoredNameDuringDecryption) {
    const std::string restored = docs + "/report.docx";
    const std::string tentative = restored + ".tmp";
    testenv::WriteFile(restored, "present");

    view.QueueSaveAsAnswer(docs + "/report (2).docx");
    EXPECT_EQ(dlg.ResolveExistingOutput(tentative), docs + "/report (2).docx");
    EXPECT_EQ(view.SaveAsRequests(), std::vector<std::string>{restored});
    EXPECT_EQ(dlg.job.decryptedTempPath, docs + "/report (2).docx.tmp");

    // With no answer queued the call declines: the result is empty and decryptedTempPath is
    // cleared, so the earlier path does not survive.
    EXPECT_EQ(dlg.ResolveExistingOutput(tentative), "");  // declined
    EXPECT_EQ(dlg.job.decryptedTempPath, "");

    support::App().silentMode = true;
    report.QueueSaveAsAnswer(docs + "/peer.docx");
    EXPECT_EQ(dlg.ResolveExistingOutput(tentative), docs + "/peer.docx");
    // The silent request is the only status the report holds, since the earlier requests went to
    // the window.
    ASSERT_EQ(report.Statuses().size(), 1u);
    EXPECT_EQ(report.Statuses()[0].code, StatusCode::SaveAsRequest);
    EXPECT_EQ(report.Statuses()[0].text, restored);
    EXPECT_EQ(dlg.job.decryptedTempPath, docs + "/peer.docx.tmp");

    // A path with no extension gives no restored name, so the call fails and writes the failure to
    // the log.
    EXPECT_EQ(dlg.ResolveExistingOutput(docs + "/no-extension"), "");
    EXPECT_NE(LogText().find("### faild to create output file path and extracted file path "
                             "CKorvaneCryptDlg::DecryptOperation"),
              std::string::npos);
}

}  // namespace
