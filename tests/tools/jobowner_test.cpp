/*
 * Tests the job-owner helpers with fixed inputs, and no program is started; only the ItemResults
 * test writes real files, in a sandbox. Status codes become names, readable lines and JSON.
 * JobOutcome is driven by Observe calls in the order a job sends them. Its verdict, exit code,
 * summary and per-item records are then checked, the records through FailureReason and
 * WhatItemsBecame. Option parsing, the silent program's argument vector, save-as answers and
 * progress formatting are each checked on their own.
 */
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestEnv.h"
#include "jobowner/FailureReason.h"
#include "jobowner/ItemResults.h"
#include "jobowner/JobOutcome.h"
#include "jobowner/Json.h"
#include "jobowner/LiveProgress.h"
#include "jobowner/Options.h"
#include "jobowner/ProgramLog.h"
#include "jobowner/SaveAsPolicy.h"
#include "jobowner/SilentCommand.h"
#include "jobowner/StatusText.h"

using namespace jobowner;

// Walks every code from 6 to 32. Inserting into the set catches two codes that share a name. Code
// 10 is the one gap and must fall back to the numbered label that StatusLabel builds. Codes 5 and
// 33 prove that both ends of the range stay unnamed.
TEST(StatusText, EveryCodeFrom6To32HasItsOwnNameExcept10) {
    std::set<std::string> names;
    for (int code = 6; code <= 32; ++code) {
        const auto name = StatusName(code);
        if (code == 10) {
            EXPECT_FALSE(name.has_value());
            EXPECT_EQ(StatusLabel(code), "status 10");
            continue;
        }
        ASSERT_TRUE(name.has_value()) << code;
        EXPECT_TRUE(names.insert(std::string(*name)).second) << "duplicate name for " << code;
    }
    EXPECT_FALSE(StatusName(5).has_value());
    EXPECT_FALSE(StatusName(33).has_value());
}

TEST(StatusText, ReadableLines) {
    struct Case {
        int code, value;
        std::string text, expected;
    };
    // The rows show how DescribeStatus uses its inputs. The text is kept as given for 16, 31 and
    // 22. Codes 14 and 15 keep only the percentage from the text. Code 19 keeps only the trailing
    // number, and 11 ignores the text and ends by its value, 1 or 0. An unknown code such as 40
    // shows its number in place of a name.
    const Case cases[] = {
        {16, 1, "/d/a.txt", "[16] item: /d/a.txt"},
        {14, 42, " 42%", "[14] encrypting 42%"},
        {15, 7, "Decrypting 7%", "[15] decrypting 7%"},
        {11, 1, "", "[11] job ended (ran to its end)"},
        {11, 0, "", "[11] job ended (start refused)"},
        {19, 1, "Total files 3", "[19] item count: 3"},
        {31, 1, "( 12 MB )", "[31] not enough disk space ( 12 MB )"},
        {22, 1, "2.0", "[22] other format version: 2.0"},
        {40, 1, "", "[40] status 40"},
        // A hostile name cannot drive the terminal.
        {16, 1, "/d/a\nb\x1b[2J", "[16] item: /d/a\\nb\\x1b[2J"},
    };
    // Every row must match exactly. The last row shows that a newline and an escape byte in the
    // text come out as backslash sequences, not raw bytes.
    for (const auto& c : cases)
        EXPECT_EQ(DescribeStatus(c.code, c.value, c.text), c.expected);
}

TEST(StatusText, TrailingNumber) {
    // The last run of digits is taken even when spaces follow it. Text with no digits gives no
    // value, and so does empty text. A twenty-digit number is too large to hold, so it gives no
    // value rather than a wrapped one.
    EXPECT_EQ(TrailingNumber("Total files 12"), 12);
    EXPECT_EQ(TrailingNumber("Gesamt 3 "), 3);
    EXPECT_FALSE(TrailingNumber("no number").has_value());
    EXPECT_FALSE(TrailingNumber("").has_value());
    EXPECT_FALSE(TrailingNumber("x 99999999999999999999").has_value());
}

TEST(Json, StringEscaping) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"l1\nl2\r\t", "\"l1\\nl2\\r\\t\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"/tmp/gr\xc3\xbc\xc3\x9f \xe4\xb8\xad", "\"/tmp/gr\xc3\xbc\xc3\x9f \xe4\xb8\xad\""},
        {"bad\xff", "\"bad\\ufffd\""},
        {"cut\xe4\xb8", "\"cut\\ufffd\\ufffd\""},
        {"overlong\xc0\xaf", "\"overlong\\ufffd\\ufffd\""},
        {"surrogate\xed\xa0\x80", "\"surrogate\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(JsonString(in), out);
}

TEST(Json, StatusObject) {
    // The fields come in the order status, name, value, text, and the text is escaped as
    // JsonString does it. A code without a name, such as 10, gets a JSON null rather than the
    // fallback label.
    EXPECT_EQ(StatusJson(16, 1, "/a \"b\""),
              "{\"status\":16,\"name\":\"item\",\"value\":1,\"text\":\"/a \\\"b\\\"\"}");
    EXPECT_EQ(StatusJson(10, 0, ""), "{\"status\":10,\"name\":null,\"value\":0,\"text\":\"\"}");
}

namespace {
// One status as a job sends it: its code, its value and its text.
struct Status {
    int code, value;
    std::string text;
};

// Replays a run through a fresh JobOutcome, one Observe call per status and in order, because the
// outcome depends on the sequence.
JobOutcome Follow(const std::vector<Status>& run) {
    JobOutcome outcome;
    for (const auto& s : run)
        outcome.Observe(s.code, s.value, s.text);
    return outcome;
}
}  // namespace

TEST(JobOutcome, Verdicts) {
    struct Case {
        const char* name;
        std::vector<Status> run;
        JobVerdict verdict;
        int exitCode;
    };
    // In every row the exit code follows the verdict: 0 for Succeeded, 1 for Failed and 2 for
    // Refused. Many things make a job Failed: a failure status for any item, or a later 6 after an
    // item's success. So do an item left without a result, and fewer items than the 19 status
    // announced. A failure before the first item does too, and so does a missing end status.
    // Status 28 or 31, or an end with value 0, gives Refused, even when no 11 ever arrives.
    const Case cases[] = {
        {"encrypted",
         {{19, 1, "Total 1"},
          {16, 1, "/a"},
          {14, 50, ""},
          {23, 1, "/a"},
          {24, 1, "/a"},
          {7, 1, "/a"},
          {11, 1, ""}},
         JobVerdict::Succeeded,
         0},
        {"two decrypted",
         {{19, 1, "Total 2"},
          {16, 1, "/a"},
          {25, 1, "/a"},
          {8, 1, "/a"},
          {16, 1, "/b"},
          {8, 1, "/b"},
          {11, 1, ""}},
         JobVerdict::Succeeded,
         0},
        {"second failed",
         {{16, 1, "/a"}, {7, 1, "/a"}, {16, 1, "/b"}, {13, 1, "/b"}, {11, 1, ""}},
         JobVerdict::Failed,
         1},
        {"missing path",
         {{16, 1, "/x"}, {21, 1, "/x"}, {16, 1, "/a"}, {7, 1, "/a"}, {11, 1, ""}},
         JobVerdict::Failed,
         1},
        {"save-as declined",
         {{16, 1, "/a"}, {18, 1, "/a.KRVN"}, {17, 1, "/a"}, {11, 1, ""}},
         JobVerdict::Failed,
         1},
        {"success then failure",
         {{16, 1, "/a"}, {7, 1, "/a"}, {6, 1, "/a"}, {11, 1, ""}},
         JobVerdict::Failed,
         1},
        {"item without verdict", {{16, 1, "/a"}, {14, 10, ""}, {11, 1, ""}}, JobVerdict::Failed, 1},
        {"no item", {{19, 1, "Total 0"}, {11, 1, ""}}, JobVerdict::Failed, 1},
        {"fewer items than announced",
         {{19, 1, "Total 2"}, {16, 1, "/a"}, {7, 1, "/a"}, {11, 1, ""}},
         JobVerdict::Failed,
         1},
        {"failure before any item",
         {{30, 1, "/a"}, {16, 1, "/b"}, {7, 1, "/b"}, {11, 1, ""}},
         JobVerdict::Failed,
         1},
        {"program died", {{16, 1, "/a"}, {14, 10, ""}}, JobVerdict::Failed, 1},
        {"died after success", {{16, 1, "/a"}, {7, 1, "/a"}}, JobVerdict::Failed, 1},
        {"nothing at all", {}, JobVerdict::Failed, 1},
        {"protected folder", {{16, 1, "/etc/a"}, {28, 1, "/etc/a"}}, JobVerdict::Refused, 2},
        {"disk space", {{16, 1, "/a"}, {31, 1, "( 12 MB )"}}, JobVerdict::Refused, 2},
        {"start refused", {{11, 0, ""}}, JobVerdict::Refused, 2},
    };
    for (const auto& c : cases) {
        const JobOutcome outcome = Follow(c.run);
        EXPECT_EQ(outcome.Verdict(), c.verdict) << c.name;
        // The summary is streamed only when an expectation fails, to show why the outcome chose
        // differently.
        EXPECT_EQ(outcome.ExitCode(), c.exitCode) << c.name << ": " << outcome.Summary();
    }
}

TEST(JobOutcome, EndAndSummary) {
    // The end status is held back at first, so the summary must report the missing end. The later
    // 9 for /b does not replace the wrong-password reason that its 13 gave.
    JobOutcome outcome = Follow({{19, 1, "Total 2"},
                                 {16, 1, "/a"},
                                 {7, 1, "/a"},
                                 {16, 1, "/b"},
                                 {13, 1, "/b"},
                                 {9, 1, "/b"}});
    EXPECT_FALSE(outcome.Ended());
    EXPECT_EQ(outcome.Summary(),
              "the job did not report its end; 1 of 2 items succeeded; failed: /b (wrong "
              "password)");
    // Sending 11 afterwards makes the counts final: one succeeded and one failed.
    outcome.Observe(11, 1, "");
    EXPECT_TRUE(outcome.EndSeen());
    EXPECT_EQ(outcome.SucceededCount(), 1u);
    EXPECT_EQ(outcome.FailedCount(), 1u);

    // Ended and EndSeen differ. A refusal ends the job, so Ended is true, yet no 11 was seen, so
    // EndSeen is false.
    const JobOutcome refused = Follow({{16, 1, "/etc/x"}, {28, 1, "/etc/x"}});
    EXPECT_TRUE(refused.Ended());
    EXPECT_FALSE(refused.EndSeen());
    EXPECT_EQ(refused.Summary(), "job refused: protected system folder /etc/x");
}

// Each row: the statuses one item sent after its 16 (code, text), and what
// korvane-job says about it. Status 6 is told apart by the steps before it.
TEST(FailureReason, WordsFromTheItemsStatuses) {
    struct Step {
        int code;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool declineSaveAs;
        std::string words;
    };
    // The rows share one rule: status 6 gets three different wordings by what came earlier in the
    // item. After 23 it means the checksum could not be added. After 25 and 15 it means a
    // decryption failed. With only 14 before it, it means an encryption failed. Status 17 after a
    // declined save-as gives a longer reason than a plain stop. A succeeded item gives empty
    // words.
    const Case cases[] = {
        {"wrong password",
         {{25, "/c"}, {15, "x"}, {13, "/c"}},
         false,
         "the password does not match the container"},
        {"not a container", {{12, "/c"}}, false, "it is not a container of this program"},
        {"changed by someone else",
         {{26, "/c"}},
         false,
         "the container was changed by someone else: its integrity checksum does not match"},
        {"too large", {{14, "x"}, {20, "/c"}}, false, "it is too large: over the size limit"},
        {"protected file", {{29, "/c"}}, false, "access denied, or it is a protected system file"},
        {"already encrypted", {{9, "/c"}}, false, "it is already encrypted"},
        {"empty", {{30, "/c"}}, false, "it is empty or cannot be read"},
        {"missing", {{21, "/c"}}, false, "it does not exist"},
        {"older format", {{32, "/c"}}, false, "it is a container of the older format"},
        {"other version",
         {{22, "2.0"}},
         false,
         "the container was written by another format version (2.0)"},
        {"restart",
         {{27, "/c"}},
         false,
         "the container's integrity checksum could not be put back; it is recorded, and the "
         "computer must be restarted"},
        {"save-as declined",
         {{18, "/c.KRVN"}, {17, "/c"}},
         true,
         "cancelled: its output name was taken and no other was given"},
        {"stopped", {{14, "x"}, {17, "/c"}}, false, "cancelled"},
        {"trailer not written",
         {{14, "x"}, {23, "/t"}, {6, "/t"}},
         false,
         "the integrity checksum could not be added to the new container; the container was "
         "placed without it and the original kept"},
        {"decryption failed",
         {{25, "/c"}, {15, "x"}, {6, "/c"}},
         false,
         "decryption failed while reading, writing or unpacking (a full disk, a read error or a "
         "damaged container; --verbose shows the program's log)"},
        {"encryption failed",
         {{14, "x"}, {6, "/c"}},
         false,
         "the operation failed while reading or writing (a full disk, a read error or access; "
         "--verbose shows the program's log)"},
        {"no outcome", {{14, "x"}}, false, "the job reported no outcome for it"},
        {"succeeded", {{14, "x"}, {23, "/t"}, {24, "/t"}, {7, "/c"}}, false, ""},
    };
    // Each row opens a single item with 16 and closes the job with 11, so only the steps shape
    // that item's record. A save-as answer is given right after each 18, empty when the row
    // declines, as the job would receive it.
    for (const auto& c : cases) {
        JobOutcome outcome;
        outcome.Observe(16, 1, "/c");
        for (const auto& step : c.steps) {
            outcome.Observe(step.code, 1, step.text);
            if (step.code == 18)
                outcome.ObserveSaveAsAnswer(c.declineSaveAs ? "" : "/elsewhere");
        }
        outcome.Observe(11, 1, "");
        // ASSERT stops the row before Items()[0] could be read from an empty list.
        ASSERT_EQ(outcome.Items().size(), 1u) << c.name;
        EXPECT_EQ(FailureReason(outcome.Items()[0]), c.words) << c.name;
    }
}

TEST(FailureReason, RefusalsAndTheJobEndLine) {
    // RefusalReason words the two refusal statuses. The 31 text is taken as the missing amount,
    // with its parentheses kept.
    EXPECT_EQ(RefusalReason(28, "/etc/x"),
              "refused as protected: /etc/x lies in a protected system folder");
    EXPECT_EQ(RefusalReason(31, "( 12 MB )"), "not enough disk space: ( 12 MB ) missing");
    // Status 11 with value 1 says the job ran to its end, never that it went well.
    EXPECT_EQ(DescribeJobEnd(1, 3, 0), "[11] job ended (ran to its end)");
    // The failure tally is added only when some items failed. A total of 1 takes the singular
    // "item".
    EXPECT_EQ(DescribeJobEnd(1, 3, 2), "[11] job ended (ran to its end; 2 of 3 items failed)");
    EXPECT_EQ(DescribeJobEnd(1, 1, 1), "[11] job ended (ran to its end; 1 of 1 item failed)");
    EXPECT_EQ(DescribeJobEnd(0, 0, 0), "[11] job ended (start refused)");
}

// The log lines of one job, split by the item they concern.
TEST(ProgramLog, LinesAreSplitByItem) {
    // sep is the long separator line written between steps. Like most lines it ends in CR LF,
    // while the log's last line ends in a bare LF.
    const std::string sep = "[12/14/26 10:00:01] [KRVANECRYPTUTI] " + std::string(74, '=') + "\r\n";
    const std::string log =
        "[12/14/26 10:00:00] [KRVANECRYPTUTI] an older job's line\r\n" + sep +
        "[12/14/26 10:00:01] [KRVANECRYPTUTI] Operation started\r\n" + sep +
        "[12/14/26 10:00:01] [KRVANECRYPTUTI] Selected file path:-  /d/a.KRVN\r\n" + sep +
        "[12/14/26 10:00:01] [KRVANECRYPTUTI] Decrypting file: /d/a.KRVN\r\n"
        "[12/14/26 10:00:01] [KRVANECRYPTUTI] ### Wrong password [File: /d/a.KRVN]\r\n" +
        sep + "[12/14/26 10:00:02] [KRVANECRYPTUTI] Selected file path:-  /d/b.txt\r\n" + sep +
        "[12/14/26 10:00:02] [KRVANECRYPTUTI] /d/b.tmp\r\n"
        "[12/14/26 10:00:02] [KRVANECRYPTUTI] ### Exception in "
        "CKorvaneCompressor::CreateArchive\r\n"
        "[12/14/26 10:00:02] [KRVANECRYPTUTI] ### No space left on device while writing "
        "/d/b.tmp\n";
    // The paths are given in job order. /d/never.txt has no line that names it, so it gets nothing
    // and the split goes on with /d/b.txt. An item collects lines from the one that selects it up
    // to the next item's, dropping separator lines and line ends. That gives three lines for a and
    // four for b. The older job's line and "Operation started" come before any item, so no item
    // takes them.
    const auto byItem = SplitLogByItem(log, {"/d/a.KRVN", "/d/never.txt", "/d/b.txt"});
    ASSERT_EQ(byItem.size(), 3u);
    ASSERT_EQ(byItem[0].size(), 3u);
    EXPECT_EQ(byItem[0][2],
              "[12/14/26 10:00:01] [KRVANECRYPTUTI] ### Wrong password [File: /d/a.KRVN]");
    EXPECT_TRUE(byItem[1].empty());
    ASSERT_EQ(byItem[2].size(), 4u);
    EXPECT_EQ(byItem[2][3],
              "[12/14/26 10:00:02] [KRVANECRYPTUTI] ### No space left on device while writing "
              "/d/b.tmp");
    // An empty log still yields one list per path, each one empty.
    EXPECT_TRUE(SplitLogByItem("", {"/d/a"})[0].empty());
}

// What each item became, as the summary names it: the container beside an
// encrypted file, the file a container was restored to (which only the
// program's log of the job tells, beside the container even when the
// archive went to the temporary folder), a save-as answer; nothing for a
// failed item or a file that is not there.
TEST(ItemResults, TheFileEachItemBecame) {
    testenv::Sandbox box(false);
    const std::string d = box.Path("d");
    std::filesystem::create_directories(d);
    std::filesystem::create_directories(box.Path("out"));
    // Only three files are created: diary's container, the restored notes.md and the chosen
    // answer. gone.txt's container is never created, so its item becomes nothing.
    testenv::WriteFile(d + "/diary_txt.KRVN", "container");
    testenv::WriteFile(d + "/notes.md", "restored");
    testenv::WriteFile(box.Path("out/chosen.KRVN"), "answer");
    const std::string prefix = "[12/14/26 10:00:01] [KRVANECRYPTUTI] ";
    JobOutcome outcome;
    for (const auto& [code, text] : std::vector<std::pair<int, std::string>>{
             {19, "Total 6"},
             {16, d + "/diary.txt"},
             {7, d + "/diary.tmp"},
             {16, d + "/notes_md.KRVN"},
             {8, d + "/notes_md.KRVN"},
             {16, d + "/gone.txt"},
             {7, d + "/gone.tmp"},
             {16, d + "/taken.txt"},
             {18, d + "/taken_txt.KRVN"},
             {7, d + "/taken.tmp"},
             {16, d + "/wrong_txt.KRVN"},
             {13, d + "/wrong_txt.KRVN"},
             {16, d + "/unlogged_txt.KRVN"},
             {8, d + "/unlogged_txt.KRVN"},
         }) {
        // The save-as answer follows its 18 at once, so the taken item records the chosen path.
        outcome.Observe(code, 1, text);
        if (code == 18)
            outcome.ObserveSaveAsAnswer(box.Path("out/chosen.KRVN"));
    }
    const std::vector<std::vector<std::string>> itemLog = {
        {},
        {prefix + "Decrypting file: " + d + "/notes_md.KRVN",
         prefix + "Selected file path:-  " + box.Path("tmp") + "/notes.md.tmp"},
        {},
        {},
        {prefix + "Selected file path:-  " + d + "/wrong.txt.tmp"},
        {prefix + "Decrypting file: " + d + "/unlogged_txt.KRVN"},
    };
    // One entry per item, in order. diary becomes its container, and notes becomes the name from
    // its log line with .tmp removed, placed in the container's folder. gone becomes nothing,
    // since the file is absent, and taken becomes the answer. wrong failed with 13, so its log
    // line does not count. unlogged has no "Selected file path" line to name its restored file.
    const std::vector<std::string> became = WhatItemsBecame(outcome, itemLog);
    EXPECT_EQ(became, (std::vector<std::string>{d + "/diary_txt.KRVN", d + "/notes.md", "",
                                                box.Path("out/chosen.KRVN"), "", ""}));

    // The source is written in full. The result is written by name alone when it lies in the
    // source's folder, and in full otherwise. Both are escaped as DescribeStatus escapes text.
    EXPECT_EQ(BecameLine(d + "/diary.txt", d + "/diary_txt.KRVN"),
              d + "/diary.txt \u2192 diary_txt.KRVN");
    EXPECT_EQ(BecameLine(d + "/taken.txt", "/out/chosen.KRVN"),
              d + "/taken.txt \u2192 /out/chosen.KRVN");
    EXPECT_EQ(BecameLine("/d/a\nb.txt", "/d/a\nb_txt.KRVN"), "/d/a\\nb.txt \u2192 a\\nb_txt.KRVN");
}

TEST(Options, EachCommandTakesItsOwnOptions) {
    struct Case {
        const std::vector<std::string_view>* allowed;
        std::vector<std::string> args;
        std::string problem;
    };
    // Each command is parsed against its own allowed list. So --timeout is unknown to the run
    // options but taken by open, and --no-status is taken by stop but not by pause or resume. An
    // empty string means no problem. After "--" everything counts as a path, even text that looks
    // like an option.
    const Case cases[] = {
        {&kRunOptions, {"--encrypt", "-v", "--password-stdin", "a"}, ""},
        {&kRunOptions, {"--encrypt", "--decrypt"}, "--encrypt and --decrypt exclude each other"},
        {&kRunOptions,
         {"--keep-original", "--delete-original"},
         "--keep-original and --delete-original exclude each other"},
        {&kRunOptions, {"--password-file"}, "--password-file needs a file"},
        {&kRunOptions, {"--json", "-q"}, "--json and --quiet exclude each other"},
        {&kRunOptions,
         {"--save-as", "x", "--decline"},
         "--save-as and --decline exclude each other"},
        {&kRunOptions, {"--timeout", "5"}, "unknown option for this command: --timeout"},
        {&kListenOptions, {"--verbose", "--json"}, ""},
        {&kOpenOptions, {"--timeout", "0"}, "--timeout takes 1 to 3600 seconds"},
        {&kOpenOptions, {"--timeout"}, "--timeout needs a number of seconds"},
        {&kStopOptions, {"--no-status", "--", "--json"}, ""},
        {&kPauseResumeOptions, {"--no-status"}, "unknown option for this command: --no-status"},
    };
    for (const auto& c : cases) {
        Options o;
        // args[0] names the row whose problem text differed.
        EXPECT_EQ(ParseOptions(c.args, *c.allowed, &o), c.problem) << c.args[0];
    }
    Options o;
    // The timeout must lie from 1 to 3600 seconds, which is why 0 was refused above. The -x after
    // "--" lands in paths.
    ASSERT_EQ(ParseOptions({"--decrypt", "--timeout", "7", "--", "-x", "p"}, kOpenOptions, &o), "");
    EXPECT_EQ(o.operation, Operation::Decrypt);
    EXPECT_EQ(o.timeoutSeconds, 7);
    EXPECT_EQ(o.paths, (std::vector<std::string>{"-x", "p"}));
}

TEST(SilentCommand, ArgumentVector) {
    std::vector<std::string> argv;
    std::string error;
    // The vector holds the program path, -NOGUI, then -ENC or -DEC. Then come the password, the
    // keep or delete flag and the paths, each after the program path prefixed with "-". Spaces
    // inside the password or a path are allowed.
    ASSERT_TRUE(BuildSilentArguments("/opt/k/KorvaneCrypt", Operation::Encrypt, "s3cret pw",
                                     OriginalAction::Keep, {"/home/u/a-b.txt"}, &argv, &error));
    EXPECT_EQ(argv, (std::vector<std::string>{"/opt/k/KorvaneCrypt", "-NOGUI", "-ENC", "-s3cret pw",
                                              "-KEEPORIGINAL", "-/home/u/a-b.txt"}));
    ASSERT_TRUE(BuildSilentArguments("/p", Operation::Decrypt, "pw", OriginalAction::Delete,
                                     {"/a", "/b c", "/d"}, &argv, &error));
    // Several paths are joined with "|" into a single argument, which is why "|" is refused inside
    // a path below.
    EXPECT_EQ(argv, (std::vector<std::string>{"/p", "-NOGUI", "-DEC", "-pw", "-DELETEORIGINAL",
                                              "-/a|/b c|/d"}));
}

TEST(SilentCommand, RefusedInput) {
    const std::vector<std::string> seven = {"/1", "/2", "/3", "/4", "/5", "/6", "/7"};
    std::vector<std::string> eight = seven;
    eight.push_back("/8");
    struct Case {
        std::string password;
        std::vector<std::string> paths;
        std::string expectedWord;
    };
    // Each row breaks one rule, and the error must name it. The rules cover a "-" in the password,
    // an empty password, and white space at either end of it. They also cover more than 32
    // characters, a "|" in a path, and more than seven paths. Finally they cover no path, a
    // relative path, and a path ending in white space.
    const Case cases[] = {
        {"pa-ss", {"/a"}, "\"-\""},           {"", {"/a"}, "empty"},
        {" pw", {"/a"}, "white space"},       {"pw\t", {"/a"}, "white space"},
        {std::string(33, 'x'), {"/a"}, "32"}, {"pw", {"/a|b"}, "\"|\""},
        {"pw", eight, "at most 7"},           {"pw", {}, "no path"},
        {"pw", {"relative"}, "absolute"},     {"pw", {"/a", "/b "}, "white space"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{"untouched"};
        std::string error;
        EXPECT_FALSE(BuildSilentArguments("/p", Operation::Encrypt, c.password,
                                          OriginalAction::Keep, c.paths, &argv, &error))
            << c.password;
        EXPECT_NE(error.find(c.expectedWord), std::string::npos) << error;
        // On refusal the output vector is left exactly as it was passed in, so a caller never sees
        // half-built arguments.
        EXPECT_EQ(argv, std::vector<std::string>{"untouched"});
    }
    std::vector<std::string> argv;
    std::string error;
    // Limits themselves are accepted: 32 characters (UTF-16 units), seven paths.
    EXPECT_TRUE(BuildSilentArguments("/p", Operation::Encrypt, std::string(32, 'x'),
                                     OriginalAction::Keep, seven, &argv, &error));
    // A two-byte UTF-8 character counts as one unit here, so 1 + 31 = 32 units fits even though it
    // is 33 bytes.
    EXPECT_TRUE(BuildSilentArguments("/p", Operation::Encrypt, "\xc3\xbc" + std::string(31, 'x'),
                                     OriginalAction::Keep, {"/a"}, &argv, &error));
}

TEST(SilentCommand, WipeClearsTheSecret) {
    std::string secret = "hunter2";
    // data keeps the old buffer's address. After Wipe, its first byte is read back to show the
    // characters were overwritten in place, not just released.
    const char* data = secret.data();
    Wipe(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(data[0], '\0');
}

TEST(SaveAsPolicy, Answers) {
    std::set<std::string> existing = {"/out/taken.txt", "/dst/file.KRVN"};
    // exists stands in for the file system through the set of taken paths, so no real files are
    // needed.
    auto exists = [&](const std::string& p) { return existing.count(p) > 0; };

    // A folder target answers each item with its own name in that folder. When that name is
    // already taken, it gives no answer and a note saying the file exists.
    auto folder = SaveAsPolicy::Target("/dst", true);
    EXPECT_EQ(folder.Decide("/src/a.KRVN", exists).answer, "/dst/a.KRVN");
    EXPECT_EQ(folder.Decide("/src/b.txt", exists).answer, "/dst/b.txt");
    const auto clash = folder.Decide("/src/file.KRVN", exists);
    EXPECT_TRUE(clash.answer.empty());
    EXPECT_NE(clash.note.find("exists"), std::string::npos);

    // A file target answers the first item only. A second item gets no answer but a note, so two
    // outputs never share one path.
    auto file = SaveAsPolicy::Target("/out/new.KRVN", false);
    EXPECT_EQ(file.Decide("/src/a.KRVN", exists).answer, "/out/new.KRVN");
    const auto second = file.Decide("/src/b.KRVN", exists);
    EXPECT_TRUE(second.answer.empty());
    EXPECT_FALSE(second.note.empty());

    auto taken = SaveAsPolicy::Target("/out/taken.txt", false);
    EXPECT_TRUE(taken.Decide("/src/a.txt", exists).answer.empty());

    // Decline gives no answer and does not ask. Only Ask sets ask. A target of 1000 characters
    // also yields no answer.
    auto decline = SaveAsPolicy::Decline();
    const auto d = decline.Decide("/src/a.KRVN", exists);
    EXPECT_TRUE(d.answer.empty());
    EXPECT_FALSE(d.ask);
    EXPECT_TRUE(SaveAsPolicy::Ask().Decide("/src/a.KRVN", exists).ask);

    auto tooLong = SaveAsPolicy::Target("/" + std::string(1000, 'n'), true);
    EXPECT_TRUE(tooLong.Decide("/src/a", exists).answer.empty());
}

TEST(LiveProgress, FormatsSizesDurationsAndNarrowColumns) {
    using jobowner::FitColumns;
    using jobowner::FormatBytes;
    using jobowner::FormatDuration;
    // Below 1024 bytes the count is plain. KiB and MiB take one decimal and GiB takes two, for
    // example 1536 / 1024 = 1.5 KiB.
    EXPECT_EQ(FormatBytes(0), "0 B");
    EXPECT_EQ(FormatBytes(1023), "1023 B");
    EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
    EXPECT_EQ(FormatBytes(64ull << 20), "64.0 MiB");
    EXPECT_EQ(FormatBytes(3ull << 30), "3.00 GiB");
    // Durations show m:ss under an hour and h:mm:ss from there, for example 3723 s = 1 h 2 min 3
    // s.
    EXPECT_EQ(FormatDuration(std::chrono::seconds(7)), "0:07");
    EXPECT_EQ(FormatDuration(std::chrono::seconds(754)), "12:34");
    EXPECT_EQ(FormatDuration(std::chrono::seconds(3723)), "1:02:03");
    // FitColumns keeps the end of the text and puts "..." in front. With 13 columns that is "..."
    // plus the 10 characters of "report.pdf".
    EXPECT_EQ(FitColumns("/home/u/report.pdf", 40), "/home/u/report.pdf");
    EXPECT_EQ(FitColumns("/home/u/report.pdf", 13), "...report.pdf");
    // Counted and cut by characters, never inside one.
    EXPECT_EQ(FitColumns("/daten/Bücher/ä.txt", 9), ".../ä.txt");
}

TEST(LiveProgress, LineShowsBytesRateAndTimeLeftWithinTheWidth) {
    using Clock = jobowner::LiveProgress::Clock;
    jobowner::LiveProgress live;
    const Clock::time_point t0{};
    // The item is 100 MiB. Its name's escape byte shows as a backslash sequence in every line.
    live.StartItem("/data/big\x1b[31m.iso", 100ull << 20, t0);
    // With no time passed there is no rate yet, so rate and time left show dashes.
    EXPECT_EQ(live.Update(0, t0, 100),
              "  0%  0 B / 100.0 MiB  --/s  --:-- left  /data/big\\x1b[31m.iso");
    // 25 MiB in 5 s: 5 MiB/s, 75 MiB left: 15 s.
    EXPECT_EQ(live.Update(25, t0 + std::chrono::seconds(5), 100),
              " 25%  25.0 MiB / 100.0 MiB  5.0 MiB/s  0:15 left  /data/big\\x1b[31m.iso");
    // A lower percentage is a new phase: the rate is measured from there.
    const std::string phase = live.Update(10, t0 + std::chrono::seconds(6), 100);
    EXPECT_NE(phase.find("--/s"), std::string::npos) << phase;
    // At 60 columns the line comes to 59 characters, with the path shortened from its start.
    const std::string cut = live.Update(50, t0 + std::chrono::seconds(8), 60);
    EXPECT_EQ(cut.size(), 59u) << cut;
    EXPECT_NE(cut.find("...m.iso"), std::string::npos) << cut;
    // At 30 columns the line is cut at 29 characters. The rate since the phase began at 10% is 40
    // MiB in 2 s, or 20.0 MiB/s, and only its first digit fits.
    const std::string narrow = live.Update(50, t0 + std::chrono::seconds(8), 30);
    EXPECT_EQ(narrow, " 50%  50.0 MiB / 100.0 MiB  2");
    // EndItem clears the current item, so the display is no longer active.
    live.EndItem();
    EXPECT_FALSE(live.Active());
}
