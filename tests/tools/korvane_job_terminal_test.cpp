// korvane-job on a terminal (a pseudo-terminal) and on a pipe, with the real
// program; --help and --version of the three programs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"

namespace {

// Result of one run: `exitCode` stays -1 when the child did not exit normally or, in OnTerminal,
// when no terminal could be created; `out` holds standard output and standard error together.
struct Outcome {
    int exitCode = -1;
    std::string out;
};

// Counts non-overlapping matches, since each search resumes just past the previous match; for
// example, "aaaa" searched for "aa" gives 2, not 3.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// The program with its output on a terminal of `columns` columns.
Outcome OnTerminal(const std::vector<std::string>& args, unsigned short columns = 120) {
    Outcome run;
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    // forkpty makes the pseudo-terminal the child's standard input, output and error, with the
    // given 24-row, `columns`-wide size, so the program sees a real terminal; the parent keeps the
    // master end for reading.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return run;
    if (pid == 0) {
        // TERM is set only in the child, so the test process's environment is left alone.
        setenv("TERM", "xterm-256color", 1);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, so args[0] must be a full path; the vector's trailing
        // nullptr ends argv.
        execv(argv[0], argv.data());
        // Reached only if execv fails; 127 reports that, and _exit skips exit handlers and stdio
        // flushing inherited from the parent.
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        // Reads until end of file or an error other than EINTR, so a signal interrupting read does
        // not cut the output short.
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            run.out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;  // EIO once the child side has closed
    }
    close(master);
    int status = 0;
    // Reaping happens after the master end is drained and closed, so the child is never left
    // blocked on a full terminal buffer.
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The same with the output on a pipe.
Outcome OnPipe(const std::vector<std::string>& args) {
    // Each argument is wrapped in single quotes, so paths containing spaces reach the program as
    // one argument.
    std::string command;
    for (const auto& a : args)
        command += "'" + a + "' ";
    Outcome run;
    // 2>&1 merges standard error into the captured text, and </dev/null gives the program an empty
    // input instead of the test's own.
    FILE* pipe = popen((command + "2>&1 </dev/null").c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    // pclose returns a wait status, which is decoded the same way as in OnTerminal.
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each test gets a sandbox directory and a password file in it, which Job passes to korvane-job
// together with the program it drives.
class KorvaneJobTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        password_ = box_.Path("password");
        testenv::WriteFile(password_, "Terminal.Test.42\n");
        // The password file is made readable and writable only by its owner.
        chmod(password_.c_str(), 0600);
    }
    // Builds the argument list: the job program, "run", the operation, "--password-file" at index
    // 3 and its path at index 4 (BackToBackRunsAndFailuresInWords swaps index 4), "--program" and
    // its path, then `extra`, and last the item path.
    std::vector<std::string> Job(const std::string& operation, const std::string& path,
                                 std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {KORVANE_JOB_PATH,  "run",     operation,
                                         "--password-file", password_, "--program",
                                         PROGRAM_PATH};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(path);
        return args;
    }
    testenv::Sandbox box_{true};
    std::string password_;
};

}  // namespace

// On the terminal one live line carries the item's progress (few lines in all
// for a 64 MB file); on a pipe every percentage is its own line.
TEST_F(KorvaneJobTerminal, LiveLineOnATerminalPlainLinesOnAPipe) {
    const std::string file = box_.Path("big.bin");
    // 64u << 20 is 67,108,864 bytes, which is the "64.0 MiB" the output must show; seed 7 makes
    // the content repeatable.
    testenv::WriteBytes(file, testenv::RandomBytes(64u << 20, 7));

    const Outcome live = OnTerminal(Job("--encrypt", file, {"--delete-original"}));
    ASSERT_EQ(live.exitCode, 0) << live.out;
    // Progress rewrites one line in place, so 64 MiB of progress costs only a handful of newlines.
    EXPECT_LE(Count(live.out, "\n"), 12u) << live.out;
    // "\r\x1b[K" returns to the start of the line and erases it; at least two rewrites show the
    // line really was live.
    EXPECT_GE(Count(live.out, "\r\x1b[K"), 2u) << live.out;
    EXPECT_EQ(Count(live.out, "] encrypting "), 0u);
    EXPECT_NE(live.out.find("64.0 MiB"), std::string::npos) << live.out;
    EXPECT_NE(live.out.find("/s  "), std::string::npos) << live.out;
    EXPECT_NE(live.out.find(" left  "), std::string::npos) << live.out;
    EXPECT_NE(live.out.find("\x1b[K[7] encrypted: "), std::string::npos) << live.out;
    EXPECT_NE(live.out.find("1 of 1 item succeeded"), std::string::npos) << live.out;
    // Never wider than the terminal: a wrapped line could not be rewritten.
    std::size_t start = 0;
    // Splits the output at every \r and \n; letting pos reach size() also checks the last piece,
    // which has no terminator.
    for (std::size_t pos = 0; pos <= live.out.size(); ++pos) {
        if (pos == live.out.size() || live.out[pos] == '\r' || live.out[pos] == '\n') {
            const std::string piece = live.out.substr(start, pos - start);
            if (piece.rfind("\x1b[K", 0) == 0) {
                // Three bytes of erase sequence are subtracted, so the visible text must stay
                // under the 120 columns OnTerminal gives.
                EXPECT_LT(piece.size() - 3, 120u) << piece;
            }
            start = pos + 1;
        }
    }

    // The plain lines need no large file: every percentage is reported.
    const std::string small = box_.Path("small.bin");
    // 2u << 20 is 2 MiB; even this small file yields one "] encrypting " line per reported
    // percentage, at least 20 here.
    testenv::WriteBytes(small, testenv::RandomBytes(2u << 20, 8));
    const Outcome plain = OnPipe(Job("--encrypt", small));
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    // On a pipe there are no carriage returns and no escape sequences, only plain lines.
    EXPECT_EQ(plain.out.find('\r'), std::string::npos);
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    EXPECT_GE(Count(plain.out, "] encrypting "), 20u) << plain.out;
    EXPECT_NE(plain.out.find("[7] encrypted: "), std::string::npos) << plain.out;
}

TEST_F(KorvaneJobTerminal, QuietPrintsOnlyTheSummaryAndTheErrors) {
    const std::string file = box_.Path("note.txt");
    testenv::WriteFile(file, "quiet please");
    const Outcome ok = OnTerminal(Job("--encrypt", file, {"--quiet"}));
    EXPECT_EQ(ok.exitCode, 0) << ok.out;
    // The terminal's output processing turns each \n into \r\n, so the exact expected text
    // includes the \r.
    EXPECT_EQ(ok.out, "1 of 1 item succeeded\r\n");  // the terminal turns \n into \r\n

    // Decrypting the plain file fails: the failure, the summary and the reason.
    const Outcome failed = OnPipe(Job("--decrypt", file, {"-q"}));
    EXPECT_EQ(failed.exitCode, 1) << failed.out;
    // Exactly three lines: the reason, the "[12] not a container" status and the summary; -q
    // suppresses everything else.
    EXPECT_EQ(Count(failed.out, "\n"), 3u) << failed.out;
    EXPECT_NE(failed.out.find(file + ": it is not a container of this program"), std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("[12] not a container: " + file), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("0 of 1 item succeeded"), std::string::npos) << failed.out;

    const Outcome both = OnPipe(Job("--encrypt", file, {"--quiet", "--json"}));
    // Exit code 2 is a usage error, distinct from the 1 of a failed item.
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.out.find("--json and --quiet exclude each other"), std::string::npos);
}

// Runs back to back (each program still in its pause when the next starts),
// and the failed items explained: the reason in words and, with --verbose,
// the program's log lines of the item.
TEST_F(KorvaneJobTerminal, BackToBackRunsAndFailuresInWords) {
    const std::string file = box_.Path("report.bin");
    // 256u << 10 is 262,144 bytes, seed 11; kept in memory to compare after the round trip.
    const auto original = testenv::RandomBytes(256u << 10, 11);
    testenv::WriteBytes(file, original);
    // The expectations show the container's name: report.bin becomes report_bin.KRVN in the same
    // directory.
    const std::string container = box_.Path("report_bin.KRVN");
    const std::string wrong = box_.Path("wrong-password");
    testenv::WriteFile(wrong, "Not.The.Password.7\n");
    chmod(wrong.c_str(), 0600);

    // --delete-original removes report.bin, so its reappearance after the decrypt below comes from
    // the container.
    const Outcome encrypted = OnPipe(Job("--encrypt", file, {"--delete-original"}));
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.out;
    // The summary names the container, where the status lines name the
    // job's temporary archive.
    EXPECT_NE(encrypted.out.find("1 of 1 item succeeded\n  " + file + " \u2192 report_bin.KRVN\n"),
              std::string::npos)
        << encrypted.out;

    std::vector<std::string> wrongJob = Job("--decrypt", container, {"--verbose"});
    // Index 4 is the password file's path in the list Job builds.
    wrongJob[4] = wrong;  // the password file
    const Outcome refused = OnPipe(wrongJob);
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.out.find("[11] job ended (ran to its end; 1 of 1 item failed)"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("  " + container + ": the password does not match the container"),
              std::string::npos)
        << refused.out;
    // With --verbose, the program's log lines for the item follow the reason, indented four spaces
    // after "log: ".
    EXPECT_GE(Count(refused.out, "\n    log: "), 1u) << refused.out;

    const Outcome decrypted = OnPipe(Job("--decrypt", container));
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.out;
    EXPECT_EQ(testenv::ReadBytes(file), original);
    EXPECT_NE(decrypted.out.find("  " + container + " \u2192 report.bin\n"), std::string::npos)
        << decrypted.out;

    // A container changed after it was sealed.
    ASSERT_EQ(OnPipe(Job("--encrypt", file, {"--delete-original"})).exitCode, 0);
    auto bytes = testenv::ReadBytes(container);
    // Needing more than 10,000 bytes keeps the altered byte well inside the container's body.
    ASSERT_GT(bytes.size(), 10000u);
    // 0x5a has four bits set, so XOR always changes the byte.
    bytes[bytes.size() / 2] ^= 0x5a;
    testenv::WriteBytes(container, bytes);
    const Outcome damaged = OnPipe(Job("--decrypt", container, {"-v"}));
    EXPECT_EQ(damaged.exitCode, 1) << damaged.out;
    EXPECT_NE(damaged.out.find("  " + container +
                               ": the container was changed by someone else: its integrity "
                               "checksum does not match"),
              std::string::npos)
        << damaged.out;
    EXPECT_NE(damaged.out.find("\n    log: "), std::string::npos) << damaged.out;
}

// A job of several files whose second output name is taken and declined:
// the cancelled line names that file (the program's status carries the
// job's first path), in text and in JSON; the first file's container is
// named in the summary.
TEST_F(KorvaneJobTerminal, CancelledLineNamesTheDeclinedItem) {
    const std::string first = box_.Path("diary.txt");
    const std::string second = box_.Path("letter.txt");
    // Runs the same scenario twice, as text and as JSON.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        testenv::WriteFile(first, "dear diary");
        testenv::WriteFile(second, "dear sir");
        // Each pass resets state: the first file's output name is freed and the second's is
        // occupied by a "taken" file.
        std::remove(box_.Path("diary_txt.KRVN").c_str());
        testenv::WriteFile(box_.Path("letter_txt.KRVN"), "taken");
        std::vector<std::string> args = Job("--encrypt", first, {"--decline"});
        // --json goes before the last element, so the first path stays at the end of the Job list.
        if (json)
            args.insert(args.end() - 1, "--json");
        args.push_back(second);
        const Outcome run = OnPipe(args);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        // The declined item must leave the existing "taken" file untouched.
        EXPECT_EQ(testenv::ReadFile(box_.Path("letter_txt.KRVN")), "taken");
        if (!json) {
            EXPECT_NE(run.out.find("[17] cancelled: " + second + "\n"), std::string::npos)
                << run.out;
            EXPECT_EQ(run.out.find("[17] cancelled: " + first), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("  " + first + " \u2192 diary_txt.KRVN\n"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("  " + second +
                                   ": cancelled: its output name was taken and no other was given"),
                      std::string::npos)
                << run.out;
        } else {
            // In the JSON status, "text" carries the job's first path while "item" names the
            // declined second file.
            EXPECT_NE(run.out.find("{\"status\":17,\"name\":\"cancelled\",\"value\":1,\"text\":\"" +
                                   first + "\",\"item\":\"" + second + "\"}\n"),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find(",\"outputs\":[{\"path\":\"" + first + "\",\"output\":\"" +
                                   box_.Path("diary_txt.KRVN") + "\"}]"),
                      std::string::npos)
                << run.out;
        }
    }
}

TEST(ProgramInformation, HelpAndVersionOfEveryProgram) {
    testenv::Sandbox box(true);
    // Every --version output must be the program's base name, a space, "(Korvane Crypt) ", the
    // version text and a newline.
    const std::string version = std::string("(Korvane Crypt) ") + KORVANE_VERSION_TEXT + "\n";
    struct Case {
        std::string program, usage;
    };
    const Case cases[] = {{PROGRAM_PATH, "KorvaneCrypt -ENC PATH"},
                          {KORVANE_JOB_PATH, "korvane-job run --encrypt|--decrypt"},
                          {KORVANE_REG_PATH, "korvane-reg query KEY"}};
    for (const Case& c : cases) {
        const Outcome help = OnPipe({c.program, "--help"});
        EXPECT_EQ(help.exitCode, 0) << c.program;
        EXPECT_NE(help.out.find(c.usage), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        const Outcome shown = OnPipe({c.program, "--version"});
        EXPECT_EQ(shown.exitCode, 0) << c.program;
        // Takes the base name: rfind('/') + 1 starts just after the last slash, and with no slash
        // npos + 1 wraps to 0, keeping the whole string.
        const std::string name = c.program.substr(c.program.rfind('/') + 1);
        EXPECT_EQ(shown.out, name + " " + version);
    }
}
