// korvane-job run against a stand-in program that speaks the status pipe.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "ipc/NamedPipeServer.h"
#include "ipc/PipeMessage.h"

namespace {

// Outcome of one run: `exitCode` stays -1 when popen fails or the shell did not exit normally,
// `out` is everything read from standard output, and `err` is read back from the file that
// standard error went to.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Wraps the text for sh in single quotes and turns each embedded quote into close, escaped quote,
// reopen, so `it's` becomes `'it'\''s'` and the shell passes it through as one word.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

class KorvaneJobRun : public ::testing::Test {
  protected:
    void SetUp() override {
        record_ = box_.Path("record.txt");
        passwordFile_ = box_.Path("password.txt");
        testenv::WriteFile(passwordFile_, "s3cret pw\n");
        // Mode 0600 makes the password file private, so a plain run prints no warning; the
        // password-file test relies on this before it switches the mode to 0644.
        chmod(passwordFile_.c_str(), 0600);
        file_ = box_.Path("data/a.txt");
        std::filesystem::create_directories(box_.Path("data"));
        std::filesystem::create_directories(box_.Path("out"));
        testenv::WriteFile(file_, "hello");
    }

    // Runs korvane-job with the stand-in program acting out `script`.
    RunResult Job(const std::string& script, const std::vector<std::string>& args,
                  const std::string& input = "") {
        // The variable assignments come before the tool's path, so the shell sets them for that
        // command only; `extraEnv_` leads so it can also be a prefix such as `exec timeout 20 env
        // `.
        std::string command = extraEnv_ + "KORVANE_FAKE_SCRIPT=" + Quote(script) +
                              " KORVANE_FAKE_RECORD=" + Quote(record_) + " " +
                              Quote(KORVANE_JOB_PATH);
        for (const auto& a : args)
            command += " " + Quote(a);
        const std::string errFile = box_.Path("stderr.txt");
        // popen only reads standard output, so standard error goes to a file in the sandbox and is
        // read back after the run.
        command += " 2>" + Quote(errFile);
        // Without input, standard input is /dev/null so a prompt cannot hold the run; with input,
        // printf '%s\n' sends it as one line, with no % or backslash taken as a format, piped into
        // the whole command.
        command = input.empty() ? command + " </dev/null"
                                : "printf '%s\\n' " + Quote(input) + " | " + command;
        RunResult result;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return result;
        char buffer[4096];
        std::size_t n;
        // Read to end of file before pclose, which waits for the shell and returns its wait
        // status.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        const int status = pclose(pipe);
        // A run ended by a signal has no exit status and is reported as -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = testenv::ReadFile(errFile);
        return result;
    }

    std::vector<std::string> RunArgs(std::vector<std::string> extra,
                                     const std::vector<std::string>& paths) {
        std::vector<std::string> args = {"run", "--program", FAKE_PROGRAM_PATH, "--password-file",
                                         passwordFile_};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), paths.begin(), paths.end());
        return args;
    }

    // Splits the record on newlines; a last piece with no newline after it is left out.
    std::vector<std::string> RecordLines() {
        std::vector<std::string> lines;
        std::string text = testenv::ReadFile(record_), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

    testenv::Sandbox box_{false};
    std::string record_, passwordFile_, file_;
    std::string extraEnv_;  // "NAME=value " for the next runs
};

}  // namespace

TEST_F(KorvaneJobRun, SuccessfulJobPrintsEveryStatusAndPassesTheSilentCommandLine) {
    const RunResult r = Job("success", RunArgs({"--encrypt"}, {file_}));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string expected =
        "[19] item count: 1\n"
        "[16] item: " +
        file_ +
        "\n"
        "[14] encrypting 42%\n"
        "[23] finalising: " +
        file_ +
        "\n"
        "[24] finalised: " +
        file_ +
        "\n"
        "[7] encrypted: " +
        file_ +
        "\n"
        "[11] job ended (ran to its end)\n"
        "1 of 1 item succeeded\n";
    EXPECT_EQ(r.out, expected);
    // The record holds the program's argv one entry per line: its path, then each flag with a
    // leading dash, the password after a dash, and the file path after a dash.
    EXPECT_EQ(RecordLines(),
              (std::vector<std::string>{FAKE_PROGRAM_PATH, "-NOGUI", "-ENC", "-s3cret pw",
                                        "-KEEPORIGINAL", "-" + file_}));
}

TEST_F(KorvaneJobRun, DecryptWithDeleteOriginalPasswordFromStdinAndRelativePaths) {
    testenv::WriteFile(box_.Path("data/b.txt"), "x");
    // The path goes through `..`; the record below expects it already resolved to `data/b.txt`.
    const std::string relative = box_.Path("data/../data/b.txt");
    RunResult r = Job("success",
                      {"run", "--program", FAKE_PROGRAM_PATH, "--password-stdin", "--decrypt",
                       "--delete-original", file_, relative},
                      "from stdin");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 of 2 items succeeded"), std::string::npos) << r.out;
    const auto lines = RecordLines();
    // Six entries: program path, the no-GUI flag, the mode, the password, the delete flag and both
    // paths in one argument.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "-DEC");
    // printf added a newline after the password, and the recorded value has none, so the line end
    // is dropped.
    EXPECT_EQ(lines[3], "-from stdin");
    EXPECT_EQ(lines[4], "-DELETEORIGINAL");
    // Several paths travel as one argument joined by `|`, which is why a path holding `|` is
    // refused further down.
    EXPECT_EQ(lines[5], "-" + file_ + "|" + box_.Path("data/b.txt"));
}

TEST_F(KorvaneJobRun, ExitCodesFollowTheJobsOutcome) {
    struct Case {
        const char* script;
        int exitCode;
        const char* line;
    };
    // Each script's expected exit code and a line the run must print: 2 where the job is refused
    // or its start is refused, 1 where it fails or ends unreported.
    const Case cases[] = {
        {"fail", 1, "[13] wrong password: "},
        {"refuse", 2, "job refused: protected system folder"},
        {"badstart", 2, "[11] job ended (start refused)"},
        {"die", 1, "the job did not report its end"},
    };
    for (const auto& c : cases) {
        const RunResult r = Job(c.script, RunArgs({"--encrypt"}, {file_}));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.script << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.script << "\n" << r.out;
    }
    // The loop checks only standard output, so the unreported end is run again to check its
    // message on standard error.
    const RunResult died = Job("die", RunArgs({"--encrypt"}, {file_}));
    EXPECT_NE(died.err.find("exited with code 3 without reporting the job's end"),
              std::string::npos)
        << died.err;
}

// The job is over at status 11: run reports and returns while the program is
// still in its pause, and the program ends by itself afterwards.
TEST_F(KorvaneJobRun, ReturnsAtTheJobsEndWithoutWaitingForTheProgram) {
    const std::string release = box_.Path("release");
    // The trailing space separates this assignment from the ones `Job` adds after it.
    extraEnv_ = "KORVANE_FAKE_RELEASE=" + Quote(release) + " ";
    const RunResult r = Job("linger", RunArgs({"--encrypt"}, {file_}));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[11] job ended (ran to its end)\n1 of 1 item succeeded\n"),
              std::string::npos)
        << r.out;
    // The program has not been released yet, so run cannot have waited for it.
    std::vector<std::string> lines = RecordLines();
    // Only "released" as the last record line would show the program had finished before run
    // returned.
    EXPECT_TRUE(lines.empty() || lines.back() != "released");
    testenv::WriteFile(release, "");
    for (int i = 0; i < 600 && (lines.empty() || lines.back() != "released"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = RecordLines();
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "released");
}

TEST_F(KorvaneJobRun, SaveAsRequestsAreAnsweredOnTheirConnection) {
    // A folder: the taken file's name inside it.
    RunResult r = Job("saveas", RunArgs({"--encrypt", "--save-as", box_.Path("out")}, {file_}));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(RecordLines().back(), "answer:" + box_.Path("out/a.txt.KRVN"));
    EXPECT_NE(r.out.find("[18] save-as request: " + file_ +
                         ".KRVN\n     save-as answer: " + box_.Path("out/a.txt.KRVN")),
              std::string::npos)
        << r.out;

    // Declined: the program cancels the item.
    r = Job("saveas", RunArgs({"--encrypt", "--decline"}, {file_}));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // An empty answer is the decline; the item is then cancelled and the run exits 1.
    EXPECT_EQ(RecordLines().back(), "answer:");
    EXPECT_NE(r.out.find("[17] cancelled"), std::string::npos) << r.out;

    // A target file that exists is never offered for overwriting.
    testenv::WriteFile(box_.Path("out/keep.KRVN"), "mine");
    r = Job("saveas", RunArgs({"--encrypt", "--save-as", box_.Path("out/keep.KRVN")}, {file_}));
    // Naming an existing file gets the same empty answer as a decline, and its contents stay
    // untouched.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(RecordLines().back(), "answer:");
    EXPECT_EQ(testenv::ReadFile(box_.Path("out/keep.KRVN")), "mine");
}

TEST_F(KorvaneJobRun, JsonLines) {
    const RunResult r = Job("saveas", RunArgs({"--encrypt", "--json", "--decline"}, {file_}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.out.find("{\"status\":16,\"name\":\"item\",\"value\":1,\"text\":\"" + file_ + "\"}\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"save_as\":\"" + file_ + ".KRVN\",\"answer\":\"\"}\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("{\"result\":\"failed\",\"exit_code\":1,\"items\":1,\"succeeded\":0,"),
              std::string::npos);
    // Every output line must end in a newline (a missing one fails the ASSERT) and must start with
    // `{` and end with `}`.
    for (std::size_t start = 0; start < r.out.size();) {
        const std::size_t end = r.out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(r.out[start], '{');
        EXPECT_EQ(r.out[end - 1], '}');
        start = end + 1;
    }
}

TEST_F(KorvaneJobRun, InputTheCommandLineCannotCarryIsRefusedBeforeStarting) {
    testenv::WriteFile(box_.Path("dash.txt"), "pass-word\n");
    testenv::WriteFile(box_.Path("data/x|y"), "x");
    // Eight copies of the same path: duplicates count toward the limit of seven.
    std::vector<std::string> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(file_);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"run", "--program", FAKE_PROGRAM_PATH, "--password-file", box_.Path("dash.txt"),
          "--encrypt", file_},
         "contains \"-\""},
        {RunArgs({"--encrypt"}, {box_.Path("data/x|y")}), "contains \"|\""},
        {RunArgs({"--encrypt"}, eight), "at most 7 paths"},
        {RunArgs({}, {file_}), "needs --encrypt or --decrypt"},
        {{"run", "--program", FAKE_PROGRAM_PATH, "--password", "pw", "--encrypt", file_},
         "never taken from the arguments"},
        {{"run", "--program", box_.Path("missing"), "--password-file", passwordFile_, "--encrypt",
          file_},
         "cannot run"},
    };
    for (const auto& c : cases) {
        const RunResult r = Job("success", c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(testenv::Exists(record_)) << "the program was started: " << c.message;
    }
}

// The password file is a regular file named directly: a link, a FIFO that
// nobody writes (it must not hold the job) or a folder is refused at once,
// and a file that others may read serves with a warning.
TEST_F(KorvaneJobRun, PasswordFileIsARegularFileNamedDirectly) {
    const std::string link = box_.Path("link.txt");
    // The link points at the valid private password file and is refused all the same.
    ASSERT_EQ(symlink(passwordFile_.c_str(), link.c_str()), 0);
    const std::string fifo = box_.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string file;
        const char* message;
    };
    const Case refused[] = {{link, "it is a symbolic link"},
                            {fifo, "it is not a regular file"},
                            {box_.Path("data"), "it is not a regular file"}};
    for (const Case& c : refused) {
        // Bounded from outside: a job held by the FIFO fails here, not by hanging.
        extraEnv_ = "exec timeout 20 env ";
        const RunResult r = Job("success", {"run", "--program", FAKE_PROGRAM_PATH,
                                            "--password-file", c.file, "--encrypt", file_});
        EXPECT_EQ(r.exitCode, 2) << c.file << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("cannot read the password file " + c.file + ": " + c.message),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(testenv::Exists(record_)) << "the program was started: " << c.file;
    }
    // Cleared so the remaining runs are not wrapped in the timeout.
    extraEnv_.clear();

    const std::string warning = "warning: the password file " + passwordFile_ +
                                " can be read by other users (mode 0644); make it private";
    RunResult r = Job("success", RunArgs({"--encrypt"}, {file_}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    // At 0644 the run still exits 0; the warning, prefixed with the tool's name, goes to standard
    // error.
    ASSERT_EQ(chmod(passwordFile_.c_str(), 0644), 0);
    r = Job("success", RunArgs({"--encrypt"}, {file_}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("korvane-job: " + warning), std::string::npos) << r.err;
    EXPECT_EQ(RecordLines()[3], "-s3cret pw") << "the password is still used";
}

TEST(KorvaneJobControl, RequestsWithoutARunningProgramFailClearly) {
    testenv::Sandbox box(false);
    for (const char* command : {"stop", "pause", "resume"}) {
        // `2>&1` merges standard error into the pipe, so the "not running" message is read from
        // it.
        const std::string cmd = std::string(KORVANE_JOB_PATH) + " " + command + " 2>&1";
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // Zeroed, and one byte is kept free in the read, so the buffer streamed into a failure
        // message stays terminated.
        char buffer[512] = {};
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
        const int status = pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), 1) << command;
        EXPECT_NE(std::string(buffer, n).find("not running"), std::string::npos) << buffer;
    }
}

TEST(KorvaneJobListen, FollowsAJobStartedElsewhereUntilItEnds) {
    testenv::Sandbox box(false);
    const std::string out = box.Path("listen.txt");
    const std::string cmd = "(" + std::string(KORVANE_JOB_PATH) + " listen --decline >" + out +
                            " 2>&1 </dev/null; echo \"exit=$?\" >>" + out + ") & " +
                            "KORVANE_FAKE_SCRIPT=success " + FAKE_PROGRAM_PATH +
                            " -NOGUI -ENC -pw -KEEPORIGINAL -/x/a.txt; wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string text = testenv::ReadFile(out);
    EXPECT_NE(text.find("[16] item: /x/a.txt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[11] job ended (ran to its end)\n1 of 1 item succeeded\nexit=0"),
              std::string::npos)
        << text;
}

TEST(KorvaneJobControl, RequestsCarryTheirTypeOperationAndPath) {
    testenv::Sandbox box(false);
    std::mutex mutex;
    std::vector<std::tuple<std::uint32_t, std::int32_t, std::string>> received;
    // The callback needs the server it lives in; the pointer is set right after construction and
    // before StartServer, so no request can see it null.
    ipc::CVexaCommunicatorServer* serverRef = nullptr;
    // Records each request's type, first number and text under the mutex, since the callback and
    // the test thread both touch `received`.
    ipc::CVexaCommunicatorServer server(ipc::kRequestPipeName, [&](const ipc::PipeMessage* r) {
        if (!r)
            return;
        {
            std::lock_guard<std::mutex> guard(mutex);
            received.emplace_back(r->Type(), r->FirstNumber(), r->Text());
        }
        // Every request but a stop is answered with a copy whose first number is 0; the stop runs
        // still expect exit 0 with no answer.
        if (r->Type() != ipc::kMessageStop) {
            ipc::PipeMessage answer = *r;
            answer.SetFirstNumber(0);
            serverRef->SendResponse(answer);
        }
    });
    serverRef = &server;
    ASSERT_TRUE(server.StartServer());
    auto run = [](const std::string& args) {
        const int status = std::system((std::string(KORVANE_JOB_PATH) + " " + args).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("open --decrypt " + box.Path("a.KRVN")), 0);
    EXPECT_EQ(run("open --encrypt " + box.Path("b.txt")), 0);
    EXPECT_EQ(run("pause"), 0);
    EXPECT_EQ(run("resume"), 0);
    EXPECT_EQ(run("stop --no-status"), 0);
    EXPECT_EQ(run("stop"), 0);
    // Without a mode, open exits 2 and sends nothing, which leaves six requests to wait for.
    EXPECT_EQ(run("open " + box.Path("c")), 2);
    // Polls up to 100 times at 20 ms, about 2 s, for the six requests.
    for (int i = 0; i < 100; ++i) {
        std::lock_guard<std::mutex> guard(mutex);
        if (received.size() >= 6)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> guard(mutex);
    using R = std::tuple<std::uint32_t, std::int32_t, std::string>;
    // The first number differs with the options: 2 for decrypt and 1 for encrypt, and 0 for stop
    // with --no-status and 1 without it.
    EXPECT_EQ(received,
              (std::vector<R>{R{1052, 2, box.Path("a.KRVN")}, R{1052, 1, box.Path("b.txt")},
                              R{1055, 0, ""}, R{1056, 0, ""}, R{1054, 0, ""}, R{1054, 1, ""}}));
}
