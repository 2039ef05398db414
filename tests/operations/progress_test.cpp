/*
 * Checks how the dialog reports progress. OnTimer turns the compressor's chunk counters and the
 * item size into a percentage on the item's row, and ShowCryptProgress reports the crypter's
 * percentages. In silent mode both go to the report object as statuses instead of the window. The
 * file also checks the duration format, the log blocks written around an item and a job, and the
 * ticker thread, whose refreshes reach the view only while its gate is resumed.
 */
#include <thread>

#include "OpsTestSupport.h"
#include "platform/Clock.h"

namespace {

using operations::StatusCode;

class ProgressTest : public opstest::OpsTest {
  protected:
    // Sets the two counters OnTimer reads: the chunk size and the number of chunks done.
    void Counters(std::uint32_t chunkSize, std::uint32_t chunksDone) {
        dlg.compressor.archiveCounters.chunkSize = chunkSize;
        dlg.compressor.archiveCounters.chunksDone = chunksDone;
    }
};

TEST_F(ProgressTest, ArchivePercentages) {
    struct Case {
        std::uint64_t itemSize;
        std::uint32_t chunksDone;
        const char* shown;
    };
    // The percentage is steps done over expected steps, truncated and capped at 100. One of 3
    // gives 33, 2 of 3 gives 66 rather than 67, and 3 chunks of a 2-step item give 100 rather than
    // 150.
    const Case cases[] = {
        {131072, 1, "Compressing 33% "},  // an exact multiple is expected to take 3 steps
        {131072, 2, "Compressing 66% "},  {131072, 3, "Compressing 100% "},
        {131073, 1, "Compressing 50% "},  // expected to take 2 steps
        {131073, 2, "Compressing 100% "}, {131073, 3, "Compressing 100% "},
        {100, 1, "Compressing 100% "},  // smaller than one step
    };
    dlg.SetJobOperation(operations::kOperationEncrypt);
    for (const auto& c : cases) {
        // Each case gets a fresh top row, and row 0 is the newest one.
        view.InsertRowAtTop("/d/item");
        dlg.job.currentItemSize = c.itemSize;
        Counters(65536, c.chunksDone);
        dlg.OnTimer(operations::kProgressTimerId);
        EXPECT_EQ(view.RowText(0, 1), c.shown) << c.itemSize << " after " << c.chunksDone;
    }
    // Outside silent mode nothing goes to the report.
    EXPECT_TRUE(report.Statuses().empty());
}

// With no chunks done the row text stays empty, yet the processed counter still shows
// filesProcessed.
TEST_F(ProgressTest, TimerShowsNothingWithoutFigures) {
    view.InsertRowAtTop("/d/item");
    dlg.job.filesProcessed = 4;
    dlg.job.currentItemSize = 131072;
    Counters(65536, 0);
    dlg.OnTimer(operations::kProgressTimerId);
    EXPECT_EQ(view.RowText(0, 1), "");
    EXPECT_EQ(view.ProcessedCounter(), "4");

    Counters(65536, 1);
    // The counters now have figures, so only the timer ID can keep the view unchanged.
    const auto before = view.Entries().size();
    dlg.OnTimer(1601);  // not ours
    EXPECT_EQ(view.Entries().size(), before);
}

// When decompression reaches 100% the row shows Decrypted instead of a percentage and Stop is
// disabled; at 50% Stop stays enabled.
TEST_F(ProgressTest, UnpackingReachingCompletionDisablesStop) {
    dlg.SetJobOperation(operations::kOperationDecrypt);
    view.InsertRowAtTop("/d/item");
    dlg.job.currentItemSize = 131073;
    Counters(65536, 1);
    dlg.OnTimer(operations::kProgressTimerId);
    EXPECT_EQ(view.RowText(0, 1), "Decompressing 50% ");
    EXPECT_TRUE(view.IsEnabled(operations::control::kStop));
    Counters(65536, 2);
    dlg.OnTimer(operations::kProgressTimerId);
    EXPECT_EQ(view.RowText(0, 1), "Decrypted");
    EXPECT_FALSE(view.IsEnabled(operations::control::kStop));
}

// The operation in force at each OnTimer call picks the status code, so it is set before each
// call.
TEST_F(ProgressTest, SilentArchiveProgressGoesToTheJobOwner) {
    support::App().silentMode = true;
    dlg.job.currentItemSize = 131073;
    Counters(65536, 1);
    dlg.SetJobOperation(operations::kOperationEncrypt);
    dlg.OnTimer(operations::kProgressTimerId);
    dlg.SetJobOperation(operations::kOperationDecrypt);
    Counters(65536, 2);
    // Two of 2 steps gives 100.
    dlg.OnTimer(operations::kProgressTimerId);
    const auto statuses = report.Statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].code, StatusCode::EncryptProgress);
    EXPECT_EQ(statuses[0].text, " 50% ");  // the label is empty in silent mode
    EXPECT_EQ(statuses[0].value, 50);
    EXPECT_EQ(statuses[1].code, StatusCode::DecryptProgress);
    EXPECT_EQ(statuses[1].value, 100);
    EXPECT_TRUE(view.Entries().empty());  // the window is not touched
}

// The remembered percentage belongs to the job, so one test follows it from the
// job's start.
TEST_F(ProgressTest, CrypterPercentages) {
    support::App().silentMode = true;
    dlg.SetJobOperation(operations::kOperationEncrypt);
    // The repeated 5 adds no status, so of these four values only 5 and 100 are reported.
    for (int p : {1, 5, 5, 100})
        dlg.ShowCryptProgress(p);
    // A small file after one that ended at 100: its only value, 100, shows nothing.
    dlg.ShowCryptProgress(200);
    dlg.SetJobOperation(operations::kOperationDecrypt);
    dlg.ShowCryptProgress(40);

    const auto statuses = report.Statuses();
    ASSERT_EQ(statuses.size(), 3u);  // the first (1) is only remembered
    EXPECT_EQ(statuses[0].text, "Encrypting 5%");
    EXPECT_EQ(statuses[0].code, StatusCode::EncryptProgress);
    EXPECT_EQ(statuses[0].value, 5);
    EXPECT_EQ(statuses[1].value, 100);
    EXPECT_EQ(statuses[2].text, "Decrypting 40%");
    EXPECT_EQ(statuses[2].code, StatusCode::DecryptProgress);
    EXPECT_TRUE(view.Entries().empty());

    support::App().silentMode = false;
    view.InsertRowAtTop("/d/item");
    // Outside silent mode the text goes to the top row instead of the report.
    dlg.ShowCryptProgress(41);
    EXPECT_EQ(view.RowText(0, 1), "Decrypting 41%");
}

// Hours wrap at 24, so 90000 seconds (25 hours) shows 01:00:00, and a negative count shows all
// zeros.
TEST(DurationTest, Formats) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {{0, "00:00:00"},     {59, "00:00:59"},    {3723, "01:02:03"},
                          {86399, "23:59:59"}, {90000, "01:00:00"}, {-5, "00:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(operations::FormatDuration(c.seconds), c.text);
}

// MakeSparseFile gives the item a size of 2049 bytes. LogItemStart reads that size into
// currentItemSize and logs it as 3 KB.
TEST_F(ProgressTest, OperationReportBlocks) {
    const std::string item = sandbox.Path("item.docx");
    MakeSparseFile(item, 2049);
    dlg.SetJobOperation(operations::kOperationEncrypt);
    dlg.job.currentFilePath = item;
    dlg.LogItemStart();
    EXPECT_EQ(dlg.job.currentItemSize, 2049u);
    dlg.LogItemEnd();
    // Moving the job start back by 3723 seconds should give 01:02:03 in the job block.
    dlg.job.jobStartTime = platform::NowSeconds() - 3723;
    dlg.job.filesProcessed = 1;
    dlg.LogTotalTime();
    EXPECT_EQ(view.ProcessedCounter(), "1");

    const std::string log = LogText();
    const std::string sep(74, '=');
    // at() matches a whole log line: the text sits between the "] " before it and the CRLF that
    // ends it.
    auto at = [&](const std::string& line) { return log.find("] " + line + "\r\n"); };
    ASSERT_NE(at("Operation Type : Encryption"), std::string::npos);
    EXPECT_LT(at(sep), at("Operation Type : Encryption"));
    EXPECT_LT(at("Operation Type : Encryption"), at("Selected file path:-  " + item));
    EXPECT_NE(log.find("] Start time:-  "), std::string::npos);
    EXPECT_NE(at("File size in KB:  3"), std::string::npos);
    EXPECT_NE(log.find("] End time:-  "), std::string::npos);
    // The item starts and ends moments apart, so its time begins with 00:00:0.
    EXPECT_NE(log.find("] Total time taken :  00:00:0"), std::string::npos);
    EXPECT_NE(at("File size in bytes:  2049 "), std::string::npos);
    // The job block; a clock tick between the two readings may add a second.
    const bool total = at("Total Time taken: 01:02:03") != std::string::npos ||
                       at("Total Time taken: 01:02:04") != std::string::npos;
    EXPECT_TRUE(total) << log;
}

TEST_F(ProgressTest, TickerRefreshesUntilTerminated) {
    operations::ThreadGate gate;
    // With a null dialog the thread returns 0 at once.
    EXPECT_EQ(operations::CKorvaneCryptDlg::ProgressTickerThread(nullptr, gate), 0);

    // The gate is suspended before the thread starts, so no refresh can slip in before the first
    // check.
    gate.Suspend();
    std::thread ticker([&] { operations::CKorvaneCryptDlg::ProgressTickerThread(&dlg, gate); });
    platform::SleepMs(50);
    EXPECT_TRUE(view.Entries().empty());  // held while suspended
    gate.Resume();
    // Polls for up to two seconds (200 × 10 ms) for the first refresh.
    for (int i = 0; i < 200 && view.Entries().empty(); ++i)
        platform::SleepMs(10);
    EXPECT_FALSE(view.Entries().empty());
    gate.Terminate();  // cuts the 500 ms sleep short
    ticker.join();
}

}  // namespace
