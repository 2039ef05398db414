/*
 * Serves the status pipe for one job. Each record arrives on a server thread through OnRecord,
 * which reports it to Output and folds it into outcome_ under mutex_. It then notifies changed_,
 * which wakes the threads blocked in WaitFor, WaitForEnd or Drain. A save-as request is answered
 * on the same receiving thread, either by the policy or by prompting at the terminal. active_
 * tracks which threads still have an open connection, and Drain uses it to decide when things have
 * gone quiet.
 */
#include "jobowner/StatusServer.h"

#include <filesystem>

#include "jobowner/Messages.h"
#include "jobowner/Paths.h"
#include "jobowner/Signals.h"
#include "jobowner/StatusText.h"
#include "jobowner/Terminal.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace jobowner {

// The interrupted flag is held by reference and must outlive this object.
StatusServer::StatusServer(Output& output, SaveAsPolicy policy, std::atomic<bool>& interrupted)
    : output_(output), policy_(std::move(policy)), interrupted_(interrupted) {}

StatusServer::~StatusServer() {
    // The server's threads call back into this object: end them first.
    server_.reset();
}

// serving_ keeps a raw pointer to the server for AnswerSaveAs. On failure the server is destroyed
// again, so a failed Serve leaves no server behind.
bool StatusServer::Serve(std::string* error) {
    server_ = std::make_unique<ipc::CVexaCommunicatorServer>(
        ipc::kStatusPipeName, [this](const ipc::PipeMessage* record) { OnRecord(record); },
        /*notifyOnDisconnect=*/true, /*stopOnDestroy=*/true);
    serving_ = server_.get();
    if (server_->StartServer())
        return true;
    const std::string why = LastDiagnostic();
    *error = "cannot serve the status pipe" + (why.empty() ? std::string() : " (" + why + ")") +
             "; is another job owner running?";
    server_.reset();
    return false;
}

// The condition is checked under the lock. It is checked again at least every step, even without a
// notification, and the wait stops early once the job's end is seen.
void StatusServer::WaitFor(std::chrono::milliseconds step,
                           const std::function<bool(const JobOutcome&, std::size_t)>& until) {
    std::unique_lock<std::mutex> guard(mutex_);
    while (!outcome_.EndSeen() && !until(outcome_, active_.size()))
        changed_.wait_for(guard, step);
}

bool StatusServer::WaitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(mutex_);
    // The result is true if the end was seen within the limit, and false on timeout.
    return changed_.wait_for(guard, limit, [this] { return outcome_.EndSeen(); });
}

// This waits up to 5 seconds for stray records. It stops early when no connection is active,
// nothing has arrived for 300 ms, and at most one connection remains, or when the job's end is
// seen.
void StatusServer::Drain() {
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

JobOutcome StatusServer::Outcome() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A copy is returned, so callers can read it without holding the lock.
    return outcome_;
}

void StatusServer::OnRecord(const ipc::PipeMessage* record) {
    const auto self = std::this_thread::get_id();
    // A null record means this thread's connection closed; notifyOnDisconnect is set in Serve. The
    // thread id identifies which connection to remove from active_.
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
    // A record of another type still counts as activity, and its thread stays in active_ until it
    // disconnects.
    if (record->Type() != ipc::kMessageStatus) {
        Complain("ignored a record of type " + std::to_string(record->Type()) +
                 " on the status pipe");
        return;
    }
    const int code = record->FirstNumber();
    const int value = record->SecondNumber();
    const std::string text = record->Text();
    // This is called without holding mutex_, because Outcome() takes that same non-recursive lock.
    output_.Status(code, value, text, Outcome());
    // The answer is sent before the request itself is recorded in outcome_, so the program is not
    // kept waiting on that bookkeeping.
    if (FromWire(code) == StatusCode::SaveAsRequest)
        AnswerSaveAs(*record, text);
    std::lock_guard<std::mutex> guard(mutex_);
    outcome_.Observe(code, value, text);
    changed_.notify_all();
}

// The program waits for this answer: one is always sent.
void StatusServer::AnswerSaveAs(const ipc::PipeMessage& request, const std::string& taken) {
    // symlink_status does not follow links, so a dangling link also counts as existing.
    auto exists = [](const std::string& path) {
        std::error_code ec;
        return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
    };
    SaveAsPolicy::Decision decision = policy_.Decide(taken, exists);
    if (decision.ask)
        decision = AskUser(taken, exists);
    // The answer starts as a copy of the request, so its type and numbers are echoed back and only
    // the text changes.
    ipc::PipeMessage answer = request;
    // If the answer does not fit, an empty answer is sent instead, which skips the item.
    if (!answer.SetText(decision.answer)) {
        decision.note = "the answer does not fit the record";
        decision.answer.clear();
        answer.SetText("");
    }
    output_.SaveAsAnswer(taken, decision.answer, decision.note);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        outcome_.ObserveSaveAsAnswer(decision.answer);
    }
    if (!serving_->SendResponse(answer))
        Complain("could not send the save-as answer");
}

// This asks again until it gets a path that does not exist and fits the record, or an empty line,
// which skips the item. A cancellation or a terminal failure returns an empty answer with a note.
SaveAsPolicy::Decision StatusServer::AskUser(const std::string& taken,
                                             const SaveAsPolicy::ExistsFn& exists) {
    SaveAsPolicy::Decision decision;
    const auto question = output_.ForQuestion();
    // The flag set elsewhere and a pending stop signal both stop the prompt. The signal is seen
    // only because BlockStopSignals keeps it pending.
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
        // Relative input is resolved against the current folder before the existence check.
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

}  // namespace jobowner
