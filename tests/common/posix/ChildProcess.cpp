// Test children on POSIX systems: fork and exec of /proc/self/exe, the
// child's standard output a pipe to the parent.
#include "../ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

namespace testchild {

namespace {

// Narrows the stored native handle back to a POSIX descriptor.
int Fd(const platform::UniqueFd& fd) {
    return static_cast<int>(fd.Get());
}

}  // namespace

Child Child::Start(const std::string& name, const std::vector<std::string>& arguments) {
    Child child;
    int channel[2];
    // Both ends are close-on-exec, so only the descriptor duplicated onto standard output survives
    // into the child. If the pipe fails, an unstarted Child is returned.
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return child;
    // The argument vector is built before the fork, so the forked child only calls dup2, execv and
    // _exit. The strings in `words` outlive the exec.
    std::vector<std::string> words = {"/proc/self/exe", detail::kChildFlag, name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // dup2 leaves the new descriptor open across exec.
        if (::dup2(channel[1], STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    // The parent closes the write end above, so ReadLine sees end of file once the child closes
    // its output or exits.
    child.output_.Reset(static_cast<platform::NativeHandle>(channel[0]));
    if (pid > 0)
        child.pid_ = pid;
    else
        child.output_.Reset();
    return child;
}

std::optional<std::string> Child::ReadLine() {
    std::string line;
    for (;;) {
        char c = 0;
        // One byte per read, so nothing past the newline is taken from the pipe. End of file or an
        // error returns nullopt and drops any partial line.
        const ssize_t n = output_.IsOpen() ? ::read(Fd(output_), &c, 1) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

int Child::Wait() {
    if (exit_)
        return *exit_;
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(static_cast<pid_t>(pid_), &status, 0);
    } while (done < 0 && errno == EINTR);
    output_.Reset();
    // A child killed, ended by a signal, or not reaped gives -1; the result is cached, so later
    // calls return it without waiting again.
    exit_ = done == pid_ && WIFEXITED(status) && !killed_ ? WEXITSTATUS(status) : -1;
    return *exit_;
}

void Child::Kill() {
    if (pid_ > 0 && !exit_) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        killed_ = true;
    }
}

std::optional<int> RunChildIfAsked(int argc, char** argv) {
    // The layout is program, flag, body name, then the body's arguments; an unknown name exits
    // with 127.
    if (argc < 3 || std::string(argv[1]) != detail::kChildFlag)
        return std::nullopt;
    const Body body = detail::Find(argv[2]);
    if (!body)
        return 127;
    return body(std::vector<std::string>(argv + 3, argv + argc));
}

}  // namespace testchild
