// The log's place on POSIX systems: never through a planted link or FIFO,
// private when new, a log of their own for users who may not write the
// program's, and the registry stand-in's damage reported in it. Linux only:
// the user log, the mode bits and the registry file exist only here; the
// children that become uid 65534 are forked, as becoming another user needs.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "support/Log.h"

namespace {

std::vector<std::string> LogLines(const testenv::Sandbox& sandbox) {
    const std::string text =
        testenv::ReadFile(sandbox.ProgramDir() + "/Log/KRVANECRYPTUTILITY.LOG");
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The message part of each entry, after the fixed prefix.
std::vector<std::string> Messages(const testenv::Sandbox& sandbox) {
    static const std::regex prefix(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] \[KRVANECRYPTUTI\] )");
    std::vector<std::string> out;
    for (const auto& line : LogLines(sandbox)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
        out.push_back(m.suffix());
    }
    return out;
}

}  // namespace

// The log lives in the program folder: a link or a FIFO planted at its name
// is neither followed nor waited on, and a new log is private.
TEST(Log, PlantedLinkOrFifoIsNotWrittenThroughAndNewLogIsPrivate) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    const std::string logPath = sandbox.ProgramDir() + "/Log/KRVANECRYPTUTILITY.LOG";
    WriteLog("first", nullptr, nullptr, 2);
    struct stat st {};
    ASSERT_EQ(stat(logPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string target = sandbox.Path("victim");
    testenv::WriteFile(target, "precious");
    ASSERT_EQ(unlink(logPath.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), logPath.c_str()), 0);
    WriteLog("through the link", nullptr, nullptr, 2);
    EXPECT_EQ(testenv::ReadFile(target), "precious");

    ASSERT_EQ(unlink(logPath.c_str()), 0);
    ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);
    WriteLog("into the fifo", nullptr, nullptr, 2);  // returns rather than blocking
    ASSERT_EQ(lstat(logPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Log, CorruptRegistryIsLoggedAndReadsAsEmpty) {
    testenv::Sandbox sandbox(false);
    support::ResetLogCacheForTests();
    testenv::WriteFile(sandbox.RegistryPath(), std::string(2048, 'z'));
    WriteLog("still written", nullptr, nullptr, 0);  // level 0 passes: the level reads as 0
    const auto messages = Messages(sandbox);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("### Registry store"), std::string::npos);
    EXPECT_EQ(messages[1], "still written");
}

namespace {

constexpr uid_t kNobody = 65534;

// Runs `body` in a child that has become the unprivileged user, with HOME
// (and XDG_STATE_HOME when given) set; its exit code (0: every check held).
int AsNobody(const std::string& home, const char* stateHome, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(100);
        setenv("HOME", home.c_str(), 1);
        if (stateHome)
            setenv("XDG_STATE_HOME", stateHome, 1);
        else
            unsetenv("XDG_STATE_HOME");
        support::ResetLogCacheForTests();
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// An installed program folder's log belongs to root. Another user's entries
// go to a log of their own, private, in the same format and with the same
// care; a user who may write the program's log keeps writing that one.
TEST(Log, UserWhoCannotWriteTheProgramsLogGetsTheirOwn) {
    testenv::Sandbox sandbox(false);
    ASSERT_EQ(chmod(sandbox.Root().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(sandbox.Path("program/Log").c_str(), 0755), 0);
    const std::string home = sandbox.Path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
    const std::string userLog = home + "/.local/state/korvane/KRVANECRYPTUTILITY.LOG";

    EXPECT_EQ(AsNobody(home, nullptr,
                       [&] {
                           if (support::UserLogPath() != userLog ||
                               support::ChooseLogPath(sandbox.ProgramDir()) != userLog)
                               return 1;
                           WriteLog("### Encryption Failed [File: %s]", "/a\nb", nullptr, 0);
                           return support::LogFilePath() == userLog ? 0 : 2;
                       }),
              0);
    const std::string text = testenv::ReadFile(userLog);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] )"
                                                  R"(\[KRVANECRYPTUTI\] ### Encryption Failed )"
                                                  R"(\[File: /a\\nb\]\r\n)")))
        << text;
    EXPECT_EQ(ModeOf(userLog), 0600u);
    EXPECT_EQ(ModeOf(home + "/.local/state/korvane"), 0700u);
    EXPECT_EQ(ModeOf(home + "/.local/state"), 0700u);
    EXPECT_FALSE(testenv::Exists(sandbox.Path("program/Log/KRVANECRYPTUTILITY.LOG")));

    // $XDG_STATE_HOME wins; a folder of the user's that others may read is
    // closed, and a link planted at the log's name is not written through.
    const std::string state = home + "/state";
    const std::string victim = home + "/victim";
    EXPECT_EQ(
        AsNobody(home, state.c_str(),
                 [&] {
                     if (mkdir(state.c_str(), 0755) != 0 ||
                         mkdir((state + "/korvane").c_str(), 0755) != 0)
                         return 1;
                     testenv::WriteFile(victim, "precious");
                     if (symlink(victim.c_str(),
                                 (state + "/korvane/KRVANECRYPTUTILITY.LOG").c_str()) != 0)
                         return 2;
                     WriteLog("through the link", nullptr, nullptr, 2);
                     return support::LogFilePath() == state + "/korvane/KRVANECRYPTUTILITY.LOG" ? 0
                                                                                                : 3;
                 }),
        0);
    EXPECT_EQ(testenv::ReadFile(victim), "precious");
    EXPECT_EQ(ModeOf(state + "/korvane"), 0700u);

    // A korvane folder that is a link, or another user's, is not used.
    const std::string linked = home + "/linked";
    const std::string elsewhere = home + "/elsewhere";
    EXPECT_EQ(AsNobody(home, linked.c_str(),
                       [&] {
                           if (mkdir(linked.c_str(), 0700) != 0 || mkdir(elsewhere.c_str(), 0700) ||
                               symlink(elsewhere.c_str(), (linked + "/korvane").c_str()) != 0)
                               return 1;
                           WriteLog("not through a linked folder", nullptr, nullptr, 2);
                           return 0;
                       }),
              0);
    EXPECT_FALSE(testenv::Exists(elsewhere + "/KRVANECRYPTUTILITY.LOG"));
    const std::string foreign = sandbox.Path("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((foreign + "/korvane").c_str(), 0777), 0);
    ASSERT_EQ(chmod((foreign + "/korvane").c_str(), 0777), 0);
    EXPECT_EQ(AsNobody(home, foreign.c_str(),
                       [&] {
                           WriteLog("not in another user's folder", nullptr, nullptr, 2);
                           return 0;
                       }),
              0);
    EXPECT_FALSE(testenv::Exists(foreign + "/korvane/KRVANECRYPTUTILITY.LOG"));

    // Root never has a log of its own; a user who may write the program's
    // log writes there.
    EXPECT_EQ(support::UserLogPath(), "");
    ASSERT_EQ(chmod(sandbox.Path("program/Log").c_str(), 0777), 0);
    EXPECT_EQ(AsNobody(home, nullptr,
                       [&] {
                           WriteLog("shared", nullptr, nullptr, 2);
                           return support::LogFilePath() ==
                                          sandbox.ProgramDir() + "/Log/KRVANECRYPTUTILITY.LOG"
                                      ? 0
                                      : 1;
                       }),
              0);
    EXPECT_EQ(Messages(sandbox), std::vector<std::string>{"shared"});
}
