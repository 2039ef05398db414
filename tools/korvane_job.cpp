// korvane-job: owns silent jobs of KorvaneCrypt and sends it requests.
//   korvane-job run --encrypt|--decrypt [options] PATH...
//   korvane-job listen [--json] [--save-as PATH | --decline]
//   korvane-job open --encrypt|--decrypt PATH
//   korvane-job stop [--no-status] | pause | resume
// See Usage() for the options and the exit codes.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipc/NamedPipeServer.h"
#include "ipc/PipeMessage.h"
#include "jobowner/ChildProcess.h"
#include "jobowner/JobOutcome.h"
#include "jobowner/Json.h"
#include "jobowner/LiveProgress.h"
#include "jobowner/SaveAsPolicy.h"
#include "jobowner/SilentCommand.h"
#include "jobowner/StatusText.h"
#include "jobowner/Terminal.h"
#include "korvane/Version.h"
#include "platform/Diagnostics.h"
#include "platform/Env.h"
#include "platform/File.h"
#include "platform/LocalPipe.h"
#include "platform/Text.h"

namespace fs = std::filesystem;
using namespace jobowner;

namespace {

constexpr int kExitUsage = 2;  // the control commands' usage error
constexpr int kDefaultTimeoutSeconds = 10;
constexpr const char* kProgramName = "KorvaneCrypt";

const char* const kUsage =
    "usage:\n"
    "  korvane-job run --encrypt|--decrypt [--keep-original|--delete-original]\n"
    "                  [--password-file FILE | --password-stdin] [--program PATH]\n"
    "                  [--json | --quiet] [--save-as PATH | --decline] PATH...\n"
    "  korvane-job listen [--json | --quiet] [--save-as PATH | --decline]\n"
    "  korvane-job open --encrypt|--decrypt [--timeout SECONDS] PATH\n"
    "  korvane-job stop [--no-status]\n"
    "  korvane-job pause|resume [--timeout SECONDS]\n"
    "  korvane-job --help | --version\n"
    "\n"
    "run      serves the status pipe, starts KorvaneCrypt silently on up to 7 paths\n"
    "         and prints every status it reports. The original is kept unless\n"
    "         --delete-original is given. The password comes from FILE (first\n"
    "         line), from standard input (first line) or from a prompt on the\n"
    "         terminal; never from the arguments. --program names the program\n"
    "         (default: KorvaneCrypt beside korvane-job).\n"
    "         On a terminal each item shows one live progress line (percentage,\n"
    "         bytes, rate, time left); otherwise every status is a line.\n"
    "listen   serves the status pipe for a job started elsewhere, until it ends.\n"
    "--quiet  (-q) prints only the summary and the errors.\n"
    "--json   one JSON object a line: {\"status\":N,\"name\":..,\"value\":N,\"text\":..},\n"
    "         {\"save_as\":TAKEN,\"answer\":PATH} and a final {\"result\":..} line.\n"
    "save-as  when an output name is taken: --save-as FOLDER answers every request\n"
    "         with FOLDER/<name>; --save-as FILE answers the first request with FILE\n"
    "         and declines later ones; a target that exists is declined; --decline\n"
    "         declines all; otherwise the terminal asks (declined without one).\n"
    "open     asks the running program to open PATH for encryption or decryption.\n"
    "stop     stops the running job; --no-status: the program sends no further\n"
    "         statuses. pause, resume: pause or resume the running job.\n"
    "\n"
    "Ctrl-C during run asks the program to stop the job; a second Ctrl-C ends it.\n"
    "\n"
    "exit codes of run and listen: 0 every item succeeded; 1 an item failed, the job\n"
    "had no item, or it ended without reporting its end; 2 the job was refused (by\n"
    "the program, or here before it started: bad arguments, password or path).\n"
    "exit codes of open, stop, pause, resume: 0 done; 1 the program could not be\n"
    "reached or did not answer in time; 2 bad arguments.\n";

int UsageError(const std::string& message, int code) {
    std::cerr << "korvane-job: " << message << "\n\n" << kUsage;
    return code;
}

// Set while a live progress line may be on the terminal: a message must not
// be appended to it.
std::function<void()> gBeforeMessage;
std::mutex gBeforeMessageMutex;

void Complain(const std::string& message) {
    {
        std::lock_guard<std::mutex> guard(gBeforeMessageMutex);
        if (gBeforeMessage)
            gBeforeMessage();
    }
    std::cerr << "korvane-job: " << message << "\n";
}

// Diagnostics from the transport (for example a pipe already served).
std::mutex gDiagnosticMutex;
std::string gLastDiagnostic;

void InstallDiagnosticSink() {
    platform::SetDiagnosticSink([](const std::string& message) {
        std::lock_guard<std::mutex> guard(gDiagnosticMutex);
        gLastDiagnostic = message;
    });
}

std::string LastDiagnostic() {
    std::lock_guard<std::mutex> guard(gDiagnosticMutex);
    return gLastDiagnostic;
}

// Paths are handed over absolute; a missing one is still handed over so the
// program reports it for itself.
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        result = fs::absolute(path, ec).lexically_normal();
    std::string text = result.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string OwnFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

// Signals that end a wait: taken synchronously by the main thread.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

bool StopSignalPending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) ||
           sigismember(&pending, SIGHUP);
}

// Waits up to `ms` for a stop signal; its number, or 0.
int TakeStopSignal(int ms) {
    const sigset_t set = StopSignals();
    timespec timeout{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    const int sig = sigtimedwait(&set, nullptr, &timeout);
    return sig > 0 ? sig : 0;
}

// ---------------------------------------------------------------- output

enum class OutputMode {
    Lines,  // a readable line per status (output is not a terminal)
    Live,   // a live progress line per item, readable lines otherwise
    Quiet,  // the summary and the errors only
    Json,   // one JSON object a line
};

// Columns of the terminal on standard output (80 when unknown).
int TerminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
        return size.ws_col;
    return 80;
}

// The item's size in bytes, for the live line; nullopt when it cannot be had.
std::optional<std::uint64_t> ItemSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

class Output {
  public:
    explicit Output(OutputMode mode) : mode_(mode) {
        if (mode_ == OutputMode::Live) {
            std::lock_guard<std::mutex> guard(gBeforeMessageMutex);
            gBeforeMessage = [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                ClearLive();
            };
        }
    }
    ~Output() {
        std::lock_guard<std::mutex> guard(gBeforeMessageMutex);
        gBeforeMessage = nullptr;
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Status(int code, int value, const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex_);
        switch (mode_) {
            case OutputMode::Json:
                PrintLine(StatusJson(code, value, text));
                return;
            case OutputMode::Lines:
                PrintLine(DescribeStatus(code, value, text));
                return;
            case OutputMode::Quiet:
                if (IsFailureStatus(code) || IsRefusalStatus(code, value))
                    ErrorLine(DescribeStatus(code, value, text));
                return;
            case OutputMode::Live:
                LiveStatus(code, value, text);
                return;
        }
    }

    void SaveAsAnswer(const std::string& taken, const std::string& answer,
                      const std::string& note) {
        if (mode_ == OutputMode::Json) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                PrintLine("{\"save_as\":" + JsonString(taken) +
                          ",\"answer\":" + JsonString(answer) + "}");
            }
            if (!note.empty())
                Complain("save-as declined: " + note);
            return;
        }
        std::string line = answer.empty() ? "     save-as declined"
                                          : "     save-as answer: " + PrintableText(answer);
        if (!note.empty())
            line += " (" + note + ")";
        std::lock_guard<std::mutex> guard(mutex_);
        if (mode_ == OutputMode::Quiet) {
            if (answer.empty())
                ErrorLine(line);
            return;
        }
        PrintLine(line);
    }

    void Result(const JobOutcome& outcome) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (mode_ == OutputMode::Json) {
            const char* result = outcome.Verdict() == JobVerdict::Succeeded ? "succeeded"
                                 : outcome.Verdict() == JobVerdict::Refused ? "refused"
                                                                            : "failed";
            PrintLine(std::string("{\"result\":\"") + result +
                      "\",\"exit_code\":" + std::to_string(outcome.ExitCode()) +
                      ",\"items\":" + std::to_string(outcome.Items().size()) +
                      ",\"succeeded\":" + std::to_string(outcome.SucceededCount()) +
                      ",\"summary\":" + JsonString(outcome.Summary()) + "}");
        } else {
            PrintLine(outcome.Summary());
        }
    }

    // Serialises the terminal question with the status lines; the live line
    // is taken away first so the question starts on a clean line.
    std::unique_lock<std::mutex> ForQuestion() {
        std::unique_lock<std::mutex> guard(mutex_);
        ClearLive();
        return guard;
    }

  private:
    // Progress replaces the live line; every other status is a readable line
    // above it. The item's line starts again with its next percentage.
    void LiveStatus(int code, int value, const std::string& text) {
        if (code == kStatusEncryptProgress || code == kStatusDecryptProgress) {
            liveText_ = live_.Update(value, LiveProgress::Clock::now(), TerminalWidth());
            const std::string out = "\r\x1b[K" + liveText_;
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
            return;
        }
        PrintLine(DescribeStatus(code, value, text));
        if (code == kStatusItem)
            live_.StartItem(text, ItemSize(text), LiveProgress::Clock::now());
        else if (code == kStatusJobEnded || IsFailureStatus(code) || code == kStatusEncrypted ||
                 code == kStatusDecrypted)
            live_.EndItem();
    }

    void ClearLive() {
        if (liveText_.empty())
            return;
        std::fputs("\r\x1b[K", stdout);
        std::fflush(stdout);
        liveText_.clear();
    }

    void PrintLine(const std::string& line) {
        ClearLive();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void ErrorLine(const std::string& line) { std::cerr << line << std::endl; }

    OutputMode mode_;
    std::mutex mutex_;
    LiveProgress live_;
    std::string liveText_;  // what the live line shows now; empty: none
};

// ---------------------------------------------------------------- job owner

// Serves the status pipe: prints each status, answers save-as requests on the
// connection they came on, and follows the job's outcome.
class JobOwner {
  public:
    JobOwner(Output& output, SaveAsPolicy policy, std::atomic<bool>& interrupted)
        : output_(output), policy_(std::move(policy)), interrupted_(interrupted) {}

    ~JobOwner() {
        // The server's threads call back into this object: end them first.
        server_.reset();
    }

    bool Serve(std::string* error) {
        server_ = std::make_unique<ipc::CVexaCommunicatorServer>(
            ipc::kStatusPipeName, [this](const ipc::PipeMessage* record) { OnRecord(record); },
            /*notifyOnDisconnect=*/true, /*stopOnDestroy=*/true);
        if (server_->StartServer())
            return true;
        const std::string why = LastDiagnostic();
        *error = "cannot serve the status pipe" + (why.empty() ? std::string() : " (" + why + ")") +
                 "; is another job owner running?";
        server_.reset();
        return false;
    }

    // Waits until the job has reported its end, or until `until` says stop.
    template <typename Predicate>
    void WaitFor(std::chrono::milliseconds step, Predicate until) {
        std::unique_lock<std::mutex> guard(mutex_);
        while (!outcome_.EndSeen() && !until(outcome_, active_.size()))
            changed_.wait_for(guard, step);
    }

    // After the program has gone: take what is still on its way, until the job's
    // end has arrived or the pipe has been quiet for a moment.
    void Drain() {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        std::unique_lock<std::mutex> guard(mutex_);
        while (!outcome_.EndSeen() && Clock::now() < deadline) {
            const bool quiet =
                active_.empty() && Clock::now() - lastActivity_ > std::chrono::milliseconds(300);
            if (quiet && server_->ConnectionCount() <= 1)
                break;
            changed_.wait_for(guard, std::chrono::milliseconds(50));
        }
    }

    JobOutcome Outcome() {
        std::lock_guard<std::mutex> guard(mutex_);
        return outcome_;
    }

  private:
    void OnRecord(const ipc::PipeMessage* record) {
        const auto self = std::this_thread::get_id();
        if (!record) {
            std::lock_guard<std::mutex> guard(mutex_);
            active_.erase(self);
            lastActivity_ = std::chrono::steady_clock::now();
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            active_.insert(self);
            lastActivity_ = std::chrono::steady_clock::now();
        }
        if (record->Type() != ipc::kMessageStatus) {
            Complain("ignored a record of type " + std::to_string(record->Type()) +
                     " on the status pipe");
            return;
        }
        const int code = record->FirstNumber();
        const int value = record->SecondNumber();
        const std::string text = record->Text();
        output_.Status(code, value, text);
        if (code == kStatusSaveAs)
            AnswerSaveAs(*record, text);
        std::lock_guard<std::mutex> guard(mutex_);
        outcome_.Observe(code, value, text);
        changed_.notify_all();
    }

    // The program waits for this answer: one is always sent.
    void AnswerSaveAs(const ipc::PipeMessage& request, const std::string& taken) {
        auto exists = [](const std::string& path) {
            std::error_code ec;
            return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
        };
        SaveAsPolicy::Decision decision = policy_.Decide(taken, exists);
        if (decision.ask)
            decision = AskUser(taken, exists);
        ipc::PipeMessage answer = request;
        if (!answer.SetText(decision.answer)) {
            decision.note = "the answer does not fit the record";
            decision.answer.clear();
            answer.SetText("");
        }
        output_.SaveAsAnswer(taken, decision.answer, decision.note);
        if (!server_->SendResponse(answer))
            Complain("could not send the save-as answer");
    }

    SaveAsPolicy::Decision AskUser(const std::string& taken, const SaveAsPolicy::ExistsFn& exists) {
        SaveAsPolicy::Decision decision;
        const auto question = output_.ForQuestion();
        const auto cancelled = [this] { return interrupted_.load() || StopSignalPending(); };
        std::string prompt = "The output exists: " + PrintableText(taken) +
                             "\nSave as (a new path; empty skips the item): ";
        for (;;) {
            auto line = AskLine(prompt, cancelled);
            if (!line) {
                decision.note = "no answer from the terminal";
                return decision;
            }
            const std::string typed = platform::Trim(*line);
            if (typed.empty())
                return decision;
            const std::string path = AbsolutePath(typed);
            if (exists(path)) {
                prompt = path + " exists too. Save as (empty skips the item): ";
                continue;
            }
            if (!FitsRecord(path)) {
                prompt = "That path is too long. Save as (empty skips the item): ";
                continue;
            }
            decision.answer = path;
            return decision;
        }
    }

    Output& output_;
    SaveAsPolicy policy_;
    std::atomic<bool>& interrupted_;
    std::mutex mutex_;
    std::condition_variable changed_;
    JobOutcome outcome_;
    // Connections that have delivered a record and not yet hung up.
    std::set<std::thread::id> active_;
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
    std::unique_ptr<ipc::CVexaCommunicatorServer> server_;
};

// ---------------------------------------------------------------- requests

struct RequestResult {
    bool delivered = false;
    bool answered = false;
    std::string error;
};

// One record to the request pipe (single attempt), and its answer when one is
// expected, within timeoutSeconds.
RequestResult SendRequest(std::uint32_t type, std::int32_t firstNumber, const std::string& text,
                          bool expectAnswer, int timeoutSeconds) {
    RequestResult result;
    ipc::PipeMessage record(type, firstNumber, 0);
    if (!record.SetText(text)) {
        result.error = "the path is too long for a request";
        return result;
    }
    int error = 0;
    platform::LocalSocket socket =
        platform::LocalSocket::Connect(platform::BarePipeName(ipc::kRequestPipeName), &error);
    if (!socket.IsOpen()) {
        result.error = error == ENOENT || error == ECONNREFUSED
                           ? std::string(
                                 "KorvaneCrypt is not running (nobody serves its request "
                                 "pipe)")
                           : std::string("cannot reach KorvaneCrypt: ") + std::strerror(error);
        return result;
    }
    if (!socket.SendAll(record.Data(), ipc::kPipeMessageSize)) {
        result.error = "the request could not be sent";
        return result;
    }
    result.delivered = true;
    if (!expectAnswer)
        return result;
    pollfd p{socket.Descriptor(), POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, timeoutSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        result.error = "no answer within " + std::to_string(timeoutSeconds) + " s";
        return result;
    }
    ipc::PipeMessage answer;
    if (socket.ReceiveAll(answer.Data(), ipc::kPipeMessageSize) !=
        platform::LocalSocket::ReceiveResult::Complete) {
        result.error = "the program closed the connection without an answer";
        return result;
    }
    if (answer.Type() != type || answer.FirstNumber() != 0) {
        result.error = "unexpected answer (type " + std::to_string(answer.Type()) +
                       ", first number " + std::to_string(answer.FirstNumber()) + ")";
        return result;
    }
    result.answered = true;
    return result;
}

// ---------------------------------------------------------------- options

struct Options {
    std::optional<Operation> operation;
    OriginalAction action = OriginalAction::Keep;
    bool actionGiven = false;
    std::string passwordFile;
    bool passwordStdin = false;
    std::string program;
    bool json = false;
    bool quiet = false;
    std::optional<std::string> saveAs;
    bool decline = false;
    bool noStatus = false;
    int timeoutSeconds = kDefaultTimeoutSeconds;
    std::vector<std::string> paths;
};

// Parses the options a command allows ("allowed" lists them). Empty on
// success, else the problem.
std::string ParseOptions(const std::vector<std::string>& args, const std::set<std::string>& allowed,
                         Options* o) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            o->paths.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (!allowed.count(a))
            return "unknown option for this command: " + a;
        auto value = [&](std::string* out) -> bool {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--encrypt" || a == "--decrypt") {
            const Operation op = a == "--encrypt" ? Operation::Encrypt : Operation::Decrypt;
            if (o->operation && *o->operation != op)
                return "--encrypt and --decrypt exclude each other";
            o->operation = op;
        } else if (a == "--keep-original" || a == "--delete-original") {
            const OriginalAction act =
                a == "--keep-original" ? OriginalAction::Keep : OriginalAction::Delete;
            if (o->actionGiven && o->action != act)
                return "--keep-original and --delete-original exclude each other";
            o->action = act;
            o->actionGiven = true;
        } else if (a == "--password-file") {
            if (!value(&o->passwordFile) || o->passwordFile.empty())
                return "--password-file needs a file";
        } else if (a == "--password-stdin") {
            o->passwordStdin = true;
        } else if (a == "--program") {
            if (!value(&o->program) || o->program.empty())
                return "--program needs a path";
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--quiet" || a == "-q") {
            o->quiet = true;
        } else if (a == "--save-as") {
            if (!value(&v) || v.empty())
                return "--save-as needs a path";
            o->saveAs = v;
        } else if (a == "--decline") {
            o->decline = true;
        } else if (a == "--no-status") {
            o->noStatus = true;
        } else if (a == "--timeout") {
            if (!value(&v))
                return "--timeout needs a number of seconds";
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0' || n < 1 || n > 3600)
                return "--timeout takes 1 to 3600 seconds";
            o->timeoutSeconds = static_cast<int>(n);
        }
    }
    if (o->saveAs && o->decline)
        return "--save-as and --decline exclude each other";
    if (o->json && o->quiet)
        return "--json and --quiet exclude each other";
    if (!o->passwordFile.empty() && o->passwordStdin)
        return "--password-file and --password-stdin exclude each other";
    return {};
}

std::optional<SaveAsPolicy> MakePolicy(const Options& o, std::string* error) {
    if (o.decline)
        return SaveAsPolicy::Decline();
    if (!o.saveAs)
        return SaveAsPolicy::Ask();
    const std::string target = AbsolutePath(*o.saveAs);
    std::error_code ec;
    const bool isFolder = fs::is_directory(target, ec);
    if (!isFolder && !fs::is_directory(fs::path(target).parent_path(), ec)) {
        *error = "--save-as: no such folder: " + fs::path(target).parent_path().string();
        return std::nullopt;
    }
    return SaveAsPolicy::Target(target, isFolder);
}

// ---------------------------------------------------------------- password

// The first line of a descriptor or file, read byte by byte into one buffer
// so no unwiped copy is left.
bool ReadFirstLine(platform::File* file, int fd, std::string* out) {
    out->clear();
    out->reserve(256);
    for (;;) {
        char c;
        long long n;
        if (file) {
            n = file->Read(&c, 1);
        } else {
            do {
                n = read(fd, &c, 1);
            } while (n < 0 && errno == EINTR);
        }
        if (n < 0)
            return false;
        if (n == 0 || c == '\n')
            break;
        if (out->size() >= 255) {
            // Far beyond any usable password: refuse without growing the buffer.
            Wipe(*out);
            out->assign(255, 'x');
            return true;
        }
        *out += c;
    }
    if (!out->empty() && out->back() == '\r')
        out->pop_back();
    return true;
}

std::optional<std::string> ObtainPassword(const Options& o, std::string* error) {
    std::string password;
    if (!o.passwordFile.empty()) {
        int code = 0;
        platform::File file = platform::File::Open(o.passwordFile, platform::OpenMode::Read, &code);
        if (!file.IsOpen() || !ReadFirstLine(&file, -1, &password)) {
            *error = "cannot read the password file " + o.passwordFile + ": " +
                     std::strerror(code ? code : EIO);
            return std::nullopt;
        }
        return password;
    }
    if (o.passwordStdin) {
        if (!ReadFirstLine(nullptr, STDIN_FILENO, &password)) {
            *error = "cannot read the password from standard input";
            return std::nullopt;
        }
        return password;
    }
    auto first = ReadSecret("Password: ", StopSignalPending, error);
    if (!first)
        return std::nullopt;
    if (*o.operation == Operation::Decrypt)
        return first;
    auto second = ReadSecret("Password again: ", StopSignalPending, error);
    if (!second) {
        Wipe(*first);
        return std::nullopt;
    }
    const bool same = *first == *second;
    Wipe(*second);
    if (!same) {
        Wipe(*first);
        *error = "the passwords do not match";
        return std::nullopt;
    }
    return first;
}

// ---------------------------------------------------------------- commands

const std::set<std::string> kRunOptions = {
    "--encrypt",        "--decrypt", "--keep-original", "--delete-original", "--password-file",
    "--password-stdin", "--program", "--json",          "--quiet",           "-q",
    "--save-as",        "--decline"};
const std::set<std::string> kListenOptions = {"--json", "--quiet", "-q", "--save-as", "--decline"};

// The live line needs a terminal that understands "erase line".
OutputMode ChooseOutputMode(const Options& o) {
    if (o.json)
        return OutputMode::Json;
    if (o.quiet)
        return OutputMode::Quiet;
    const std::string term = platform::GetEnv("TERM");
    if (isatty(STDOUT_FILENO) && !term.empty() && term != "dumb")
        return OutputMode::Live;
    return OutputMode::Lines;
}

void BlockStopSignals() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int Run(const std::vector<std::string>& args) {
    Options o;
    if (std::string problem = ParseOptions(args, kRunOptions, &o); !problem.empty())
        return UsageError(problem, kExitRefused);
    if (!o.operation)
        return UsageError("run needs --encrypt or --decrypt", kExitRefused);
    if (o.operation == Operation::Decrypt && o.actionGiven && o.action == OriginalAction::Delete)
        Complain("note: --delete-original has effect on encryption only");
    std::vector<std::string> paths;
    for (const auto& p : o.paths)
        paths.push_back(AbsolutePath(p));
    if (std::string problem = CheckPaths(paths); !problem.empty()) {
        Complain("job refused: " + problem);
        return kExitRefused;
    }
    std::string error;
    auto policy = MakePolicy(o, &error);
    if (!policy) {
        Complain(error);
        return kExitRefused;
    }
    std::string program = o.program.empty() ? OwnFolder() + "/" + kProgramName : o.program;
    program = AbsolutePath(program);
    if (access(program.c_str(), X_OK) != 0) {
        Complain("cannot run " + program + ": " + std::strerror(errno));
        return kExitRefused;
    }

    // From here on Ctrl-C and friends are taken by the main thread; every
    // thread started later inherits the blocked set.
    BlockStopSignals();
    auto password = ObtainPassword(o, &error);
    if (!password) {
        Complain(error);
        return kExitRefused;
    }
    std::vector<std::string> argv;
    const bool built =
        BuildSilentArguments(program, *o.operation, *password, o.action, paths, &argv, &error);
    Wipe(*password);
    if (!built) {
        Complain("job refused: " + error);
        return kExitRefused;
    }

    InstallDiagnosticSink();
    Output output(ChooseOutputMode(o));
    std::atomic<bool> interrupted{false};
    JobOwner owner(output, std::move(*policy), interrupted);
    if (!owner.Serve(&error)) {
        for (auto& a : argv)
            Wipe(a);
        Complain(error);
        return kExitRefused;
    }
    ChildProcess child;
    const bool started = child.Start(argv, &error);
    for (auto& a : argv)
        Wipe(a);
    if (!started) {
        Complain(error);
        return kExitRefused;
    }

    int stopSignals = 0;
    while (!child.TryWait()) {
        if (TakeStopSignal(200) == 0)
            continue;
        interrupted = true;
        if (++stopSignals == 1) {
            Complain("stopping the job (again to end the program at once)");
            const RequestResult stop = SendRequest(ipc::kMessageStop, 1, "", false, 0);
            if (!stop.delivered) {
                Complain("stop request failed (" + stop.error + "); ending the program");
                child.Signal(SIGTERM);
            }
        } else {
            child.Signal(SIGTERM);
        }
    }
    owner.Drain();
    const JobOutcome outcome = owner.Outcome();
    if (!outcome.Ended())
        Complain("KorvaneCrypt " + child.EndDescription() + " without reporting the job's end");
    else if (!child.EndedNormally())
        Complain("KorvaneCrypt " + child.EndDescription());
    output.Result(outcome);
    return outcome.ExitCode();
}

int Listen(const std::vector<std::string>& args) {
    Options o;
    if (std::string problem = ParseOptions(args, kListenOptions, &o); !problem.empty())
        return UsageError(problem, kExitRefused);
    if (!o.paths.empty())
        return UsageError("listen takes no paths", kExitRefused);
    std::string error;
    auto policy = MakePolicy(o, &error);
    if (!policy) {
        Complain(error);
        return kExitRefused;
    }
    BlockStopSignals();
    InstallDiagnosticSink();
    Output output(ChooseOutputMode(o));
    std::atomic<bool> interrupted{false};
    JobOwner owner(output, std::move(*policy), interrupted);
    if (!owner.Serve(&error)) {
        Complain(error);
        return kExitRefused;
    }
    // Until the job's end (11), until a refused job's program hangs up (it
    // sends no 11 then), or until interrupted.
    owner.WaitFor(std::chrono::milliseconds(200),
                  [&](const JobOutcome& outcome, std::size_t active) {
                      if (outcome.Refused() && active == 0)
                          return true;
                      if (TakeStopSignal(0) != 0)
                          interrupted = true;
                      return interrupted.load();
                  });
    const JobOutcome outcome = owner.Outcome();
    if (interrupted && !outcome.Ended())
        Complain("interrupted before the job ended");
    output.Result(outcome);
    return outcome.ExitCode();
}

int Control(const std::string& command, const std::vector<std::string>& args) {
    Options o;
    std::set<std::string> allowed;
    if (command == "open")
        allowed = {"--encrypt", "--decrypt", "--timeout"};
    else if (command == "stop")
        allowed = {"--no-status"};
    else
        allowed = {"--timeout"};
    if (std::string problem = ParseOptions(args, allowed, &o); !problem.empty())
        return UsageError(problem, kExitUsage);

    RequestResult result;
    if (command == "open") {
        if (!o.operation)
            return UsageError("open needs --encrypt or --decrypt", kExitUsage);
        if (o.paths.size() != 1)
            return UsageError("open takes one path", kExitUsage);
        const std::string path = AbsolutePath(o.paths[0]);
        result = SendRequest(ipc::kMessageOpenPath, *o.operation == Operation::Encrypt ? 1 : 2,
                             path, true, o.timeoutSeconds);
    } else {
        if (!o.paths.empty())
            return UsageError(command + " takes no arguments", kExitUsage);
        if (command == "stop")
            result = SendRequest(ipc::kMessageStop, o.noStatus ? 0 : 1, "", false, 0);
        else
            result = SendRequest(command == "pause" ? ipc::kMessagePause : ipc::kMessageResume, 0,
                                 "", true, o.timeoutSeconds);
    }
    if (!result.error.empty()) {
        Complain(command + ": " + result.error +
                 (result.delivered ? " (the request was delivered)" : ""));
        return 1;
    }
    std::cout << command << ": " << (result.answered ? "done" : "request delivered") << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return UsageError("no command", kExitUsage);
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << kUsage;
            return 0;
        }
        if (command == "--version") {
            std::cout << "korvane-job (Korvane Crypt) " << KORVANE_VERSION << "\n";
            return 0;
        }
        for (const auto& a : args) {
            if (a == "--help" || a == "-h") {
                std::cout << kUsage;
                return 0;
            }
            if (a == "--password" || a.rfind("--password=", 0) == 0) {
                Complain(
                    "the password is never taken from the arguments: use --password-file, "
                    "--password-stdin or the prompt");
                return command == "run" ? kExitRefused : kExitUsage;
            }
        }
        if (command == "run")
            return Run(args);
        if (command == "listen")
            return Listen(args);
        if (command == "open" || command == "stop" || command == "pause" || command == "resume")
            return Control(command, args);
        return UsageError("unknown command: " + command, kExitUsage);
    } catch (const std::exception& e) {
        Complain(std::string("unexpected failure: ") + e.what());
        return 1;
    }
}
