#pragma once
// The program started for one job.
#include <string>
#include <vector>

#include <sys/types.h>

namespace jobowner {

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // fork and execv(argv[0], argv). The child runs in its own process group
    // (a Ctrl-C at the terminal reaches the job owner, which stops the job in
    // order), reads /dev/null and starts with no signal blocked. Its standard
    // output and error go to an anonymous memory file that ReplayOutput copies
    // to our standard error (keeps --json output clean): a program that
    // outlives us (its pause after the job's end) then holds no pipe of our
    // caller open.
    // False, with *error, when the program cannot be started.
    bool Start(const std::vector<std::string>& argv, std::string* error);

    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0 && !ended_; }
    // Collects the end of the process without blocking; true once it ended.
    bool TryWait();
    // "exited with code 0", "killed by signal 9".
    const std::string& EndDescription() const { return endDescription_; }
    bool EndedNormally() const { return endedNormally_; }
    void Signal(int signalNumber);
    // Copies what the program has written so far (its last 64 KiB) to our
    // standard error; the next call copies only what came since.
    void ReplayOutput();
    ~ChildProcess();

  private:
    int output_ = -1;
    long long replayed_ = 0;
    pid_t pid_ = -1;
    bool ended_ = false;
    bool endedNormally_ = false;
    std::string endDescription_;
};

}  // namespace jobowner
