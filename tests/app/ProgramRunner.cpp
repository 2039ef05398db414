/*
 * Runs the built programs as child processes and plays the job owner's side of the pipes
 * in-process. Child starts a program with posix_spawn, sends its output to a file and reaps it by
 * polling waitpid. StatusPeer serves the status pipe: its server's callback records each status
 * under one mutex and wakes WaitFor through a condition variable, and it may answer records whose
 * first number is 18 with queued text. RequestConnection sends one fixed-size message on the
 * request socket and reads a reply of the same size within a deadline. The JSON helpers pick
 * status lines out of korvane-job's text output.
 */
#include "ProgramRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "TestEnv.h"
#include "platform/LocalPipe.h"
#include "support/Log.h"

// The inherited environment, copied entry by entry into each child's environment.
extern char** environ;

namespace e2e {

std::string ProgramPath() {
    return testenv::BinDir() + "/KorvaneCrypt";
}

std::string JobToolPath() {
    return testenv::BinDir() + "/korvane-job";
}

// The pointers in args and env point into argv and envStore, so both must stay alive until
// posix_spawn returns. When spawning fails, pid_ stays -1 and Started() is false.
Child Child::Spawn(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::vector<std::string>& extraEnv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const auto& e : extraEnv)
        envStore.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened on outPath for appending, and only then is 2 made a copy of it, so
    // both streams share one offset in one file. Standard input reads /dev/null, so the child
    // never waits on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    Child child;
    pid_t pid = -1;
    // posix_spawn, unlike posix_spawnp, searches no PATH: args[0] must be a path to the program.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0)
        child.pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

Child::Child(Child&& other) noexcept {
    *this = std::move(other);
}

// Swapping hands this object's old state to the source. A default or freshly constructed target
// has pid -1, so the source is left empty and its destructor does nothing.
Child& Child::operator=(Child&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(reaped_, other.reaped_);
    std::swap(exitCode_, other.exitCode_);
    return *this;
}

// A child still running is killed outright and waited for up to 10 s, so it is reaped rather than
// left as a zombie.
Child::~Child() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        WaitFor(std::chrono::seconds(10));
    }
}

// Polls waitpid without blocking every 20 ms until the deadline. Once reaped, later calls return
// true without calling waitpid again. A child that exits with 3 gives ExitCode() 3, and one ended
// by SIGKILL (9) gives -9.
bool Child::WaitFor(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return false;
    if (reaped_)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Nothing is sent after reaping, because the pid may then belong to another process.
void Child::Kill(int signal) {
    if (pid_ > 0 && !reaped_)
        kill(pid_, signal);
}

namespace {

// The JSON string starting at text[pos] (the opening quote); ASCII escapes
// and \uXXXX below 0x80 are enough for the tests' paths.
std::string JsonStringAt(const std::string& text, std::size_t pos) {
    std::string out;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            break;
        if (c != '\\') {
            out += c;
            continue;
        }
        const char e = text[++i];
        if (e == 'u') {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
            i += 4;
        } else if (e == 'n') {
            out += '\n';
        } else if (e == 't') {
            out += '\t';
        } else {
            out += e;
        }
    }
    return out;
}

// The +3 steps over the key's two quotes and the colon. For {"status":12,"value":0} and key
// "status", stoi reads "12,..." and stops at the comma. A missing key gives 0.
int JsonNumber(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size() + 3));
}

}  // namespace

// The last line is taken even without a trailing newline. Only lines that begin exactly with
// {"status": become statuses. The +7 skips "text": and lands on the string's opening quote.
std::vector<Status> ParseJsonStatuses(const std::string& output) {
    std::vector<Status> statuses;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.rfind("{\"status\":", 0) != 0)
            continue;
        Status s;
        s.code = JsonNumber(line, "status");
        s.value = JsonNumber(line, "value");
        const auto text = line.find("\"text\":");
        if (text != std::string::npos)
            s.text = JsonStringAt(line, text + 7);
        statuses.push_back(s);
    }
    return statuses;
}

std::vector<int> Codes(const std::vector<Status>& statuses, bool withProgress) {
    std::vector<int> codes;
    for (const auto& s : statuses) {
        if (withProgress || (s.code != 14 && s.code != 15))
            codes.push_back(s.code);
    }
    return codes;
}

// The callback captures this. server_ is the last member declared and is reset first in the
// destructor, before the mutex and the recorded statuses go.
StatusPeer::StatusPeer()
    : server_(std::make_unique<ipc::CVexaCommunicatorServer>(
          ipc::kStatusPipeName, [this](const ipc::PipeMessage* r) { OnRecord(r); })) {}

StatusPeer::~StatusPeer() {
    server_.reset();
}

bool StatusPeer::Start() {
    return server_->StartServer();
}

void StatusPeer::QueueSaveAsAnswer(const std::string& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

void StatusPeer::SetAnswerSaveAs(bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answerSaveAs_ = answer;
}

std::vector<Status> StatusPeer::Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
}

// Every recorded status is checked, including those that came before the call, so an earlier match
// returns true at once. The predicate is checked again on each notify.
bool StatusPeer::WaitFor(const std::function<bool(const Status&)>& match,
                         std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const auto& s : statuses_) {
            if (match(s))
                return true;
        }
        return false;
    });
}

bool StatusPeer::WaitForCode(int code, std::chrono::milliseconds timeout) {
    return WaitFor([code](const Status& s) { return s.code == code; }, timeout);
}

// Every status record is stored, answered or not. A queued answer is popped only for code 18, and
// it is popped even when answering is off. With an empty queue the answer is the empty text. The
// reply copies the incoming record, changes only its text, and is sent after the lock is released.
void StatusPeer::OnRecord(const ipc::PipeMessage* record) {
    if (!record || record->Type() != ipc::kMessageStatus)
        return;
    std::string answer;
    bool reply = record->FirstNumber() == 18;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reply = reply && answerSaveAs_;
        statuses_.push_back({record->FirstNumber(), record->SecondNumber(), record->Text(),
                             std::chrono::steady_clock::now()});
        if (record->FirstNumber() == 18 && !answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
    }
    changed_.notify_all();
    if (reply) {
        ipc::PipeMessage answerRecord = *record;
        answerRecord.SetText(answer);
        server_->SendResponse(answerRecord);
    }
}

// The constructor keeps its own duplicate of the descriptor, since the LocalSocket ends with the
// constructor. fd stays -1 when connecting fails, and Send then returns false.
RequestConnection::RequestConnection() {
    platform::LocalSocket socket =
        platform::LocalSocket::Connect(platform::BarePipeName(ipc::kRequestPipeName));
    if (socket.IsOpen())
        fd = dup(static_cast<int>(socket.Descriptor()));
}

RequestConnection::~RequestConnection() {
    if (fd >= 0)
        close(fd);
}

bool RequestConnection::Send(std::uint32_t type, std::int32_t first, const std::string& text) {
    if (fd < 0)
        return false;
    ipc::PipeMessage record(type, first, 0);
    record.SetText(text);
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE. Send is true only
    // when the whole fixed-size message went out in one call.
    return send(fd, record.Data(), ipc::kPipeMessageSize, MSG_NOSIGNAL) ==
           static_cast<ssize_t>(ipc::kPipeMessageSize);
}

// recv may return part of a message, so the loop recomputes the time left before each poll. A
// timeout, a poll failure, an error or the peer closing gives nullopt.
std::optional<ipc::PipeMessage> RequestConnection::Answer(std::chrono::milliseconds timeout) {
    ipc::PipeMessage answer;
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got < ipc::kPipeMessageSize) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        const ssize_t n = recv(fd, answer.Data() + got, ipc::kPipeMessageSize - got, 0);
        if (n <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return answer;
}

std::vector<std::string> SilentArgs(const std::string& operation, const std::string& password,
                                    const std::string& action, const std::string& paths) {
    return {ProgramPath(), "-NOGUI", "-" + operation, "-" + password, "-" + action, "-" + paths};
}

std::string LogText() {
    const std::string path = support::LogFilePath();
    return testenv::Exists(path) ? testenv::ReadFile(path) : std::string();
}

// The search moves on by one char, so matches may overlap: "aa" occurs 3 times in "aaaa".
std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// done is checked before any sleep, so an immediate success returns at once.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace e2e
