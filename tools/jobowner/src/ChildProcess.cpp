/*
 * Starts the program as a child with standard input from /dev/null and both output streams
 * captured in an anonymous memory file, then lets the caller poll for its end, signal it and copy
 * the captured output to standard error. Start learns of an exec failure through a close-on-exec
 * pipe before it returns, so a program that cannot run is reaped at once and never looks running.
 * TryWait records how the child ended only once, and ReplayOutput copies only what it has not
 * copied before.
 */
#include "jobowner/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jobowner {

bool ChildProcess::Start(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty()) {
        *error = "no program";
        return false;
    }
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed (other threads may hold locks).
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) {
        *error = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return false;
    }
    output_ = memfd_create("korvane-program-output", MFD_CLOEXEC);
    if (output_ < 0) {
        *error = std::string("cannot make the program's output file: ") + std::strerror(errno);
        close(devNull);
        return false;
    }
    // The child writes errno here only when execv fails; on success close-on-exec shuts the write
    // end, so the parent's read sees end of file with nothing read.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(devNull);
        return false;
    }
    sigset_t none;
    sigemptyset(&none);

    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot fork: ") + std::strerror(errno);
        close(devNull);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        // In its own process group the child is not in the terminal's foreground group, so a
        // Ctrl-C typed there reaches korvane-job and not the program.
        setpgid(0, 0);
        dup2(devNull, STDIN_FILENO);
        dup2(output_, STDOUT_FILENO);
        dup2(output_, STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        // The stop signals are blocked in every thread and the mask survives execv, so it is
        // cleared here or those signals could never reach the program.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(args[0], args.data());
        const int code = errno;
        [[maybe_unused]] ssize_t ignored = write(report[1], &code, sizeof code);
        _exit(127);
    }
    close(devNull);
    close(report[1]);
    int code = 0;
    ssize_t n;
    do {
        n = read(report[0], &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    pid_ = pid;
    // A whole errno value means execv failed: the child is reaped here so it leaves no zombie, and
    // ended_ keeps TryWait from waiting for it again.
    if (n == static_cast<ssize_t>(sizeof code)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        *error = "cannot start " + argv[0] + ": " + std::strerror(code);
        return false;
    }
    return true;
}

// Never blocks: false while the child runs, and from its first true on it returns ended_ without
// calling waitpid again; endedNormally_ is set for any exit code, only not for a signal.
bool ChildProcess::TryWait() {
    if (pid_ <= 0 || ended_)
        return ended_;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return false;
    ended_ = true;
    if (r < 0) {
        endDescription_ = std::string("could not be waited for: ") + std::strerror(errno);
    } else if (WIFEXITED(status)) {
        endedNormally_ = true;
        endDescription_ = "exited with code " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        endDescription_ = "was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return true;
}

ChildProcess::~ChildProcess() {
    if (output_ >= 0)
        close(output_);
}

void ChildProcess::ReplayOutput() {
    if (output_ < 0)
        return;
    struct stat st {};
    if (fstat(output_, &st) != 0 || st.st_size <= replayed_)
        return;
    constexpr long long kMaxReplay = 64 * 1024;
    // Only the last 64 KiB not yet copied are written: with 100000 bytes captured and none
    // replayed, copying starts at 34464.
    long long from = std::max(replayed_, static_cast<long long>(st.st_size) - kMaxReplay);
    char buffer[8192];
    while (from < st.st_size) {
        const ssize_t n = pread(output_, buffer, sizeof buffer, from);
        if (n <= 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w =
                write(STDERR_FILENO, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A failed write returns before replayed_ moves, so a later call copies the same range
            // again.
            if (w <= 0)
                return;
            done += w;
        }
        from += n;
    }
    replayed_ = from;
}

void ChildProcess::Signal(int signalNumber) {
    if (Running())
        kill(pid_, signalNumber);
}

}  // namespace jobowner
