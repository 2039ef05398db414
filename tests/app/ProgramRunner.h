#pragma once
// End-to-end helpers: run the real KorvaneCrypt and korvane-job from the build
// tree as child processes (they inherit the sandbox's environment), play the
// job owner on the status pipe in-process where a test needs finer control,
// and send requests on the request pipe.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipc/NamedPipeServer.h"
#include "ipc/PipeMessage.h"

namespace e2e {

std::string ProgramPath();  // BIN/KorvaneCrypt
std::string JobToolPath();  // BIN/korvane-job

// A child process; killed and reaped when still running at destruction.
class Child {
  public:
    // argv[0] is the program to run. Standard output and error go to `outPath`
    // (appended). extraEnv: "NAME=VALUE" entries added to the inherited ones.
    static Child Spawn(const std::vector<std::string>& argv, const std::string& outPath,
                       const std::vector<std::string>& extraEnv = {});
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // True when it ended within the time; its exit code is then in ExitCode()
    // (-signal when a signal ended it).
    bool WaitFor(std::chrono::milliseconds timeout);
    int ExitCode() const { return exitCode_; }
    void Kill(int signal);

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitCode_ = -1000;
};

struct Status {
    int code = 0;
    int value = 0;
    std::string text;
    std::chrono::steady_clock::time_point at;
};

// The status lines of korvane-job's --json output.
std::vector<Status> ParseJsonStatuses(const std::string& output);
// The codes, progress (14, 15) left out unless asked for.
std::vector<int> Codes(const std::vector<Status>& statuses, bool withProgress = false);

// The job owner played by the test: serves the status pipe, records every
// status and answers save-as requests (with the queued answers, else the
// empty text).
class StatusPeer {
  public:
    StatusPeer();
    ~StatusPeer();
    bool Start();
    void QueueSaveAsAnswer(const std::string& answer);
    // false: save-as requests are taken and never answered.
    void SetAnswerSaveAs(bool answer);
    std::vector<Status> Statuses();
    // Waits until a status satisfying `match` has arrived; false on time-out.
    bool WaitFor(const std::function<bool(const Status&)>& match,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool WaitForCode(int code, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  private:
    void OnRecord(const ipc::PipeMessage* record);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Status> statuses_;
    std::deque<std::string> answers_;
    bool answerSaveAs_ = true;
    std::unique_ptr<ipc::CVexaCommunicatorServer> server_;
};

// One request on a fresh connection to the request pipe. With an answer
// expected it is read within the time (nullopt when none came).
struct RequestConnection {
    RequestConnection();
    ~RequestConnection();
    bool Send(std::uint32_t type, std::int32_t first, const std::string& text = {});
    std::optional<ipc::PipeMessage> Answer(std::chrono::milliseconds timeout);
    int fd = -1;
};

// The silent command line's arguments for the program.
std::vector<std::string> SilentArgs(const std::string& operation, const std::string& password,
                                    const std::string& action, const std::string& paths);

// The program's log as written so far.
std::string LogText();
std::size_t CountOf(const std::string& text, const std::string& what);

// Polls `done` every 20 ms up to the time.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace e2e
