#pragma once
// Serves the status pipe for one job: prints each status, answers save-as
// requests on the connection they came on, and follows the job's outcome.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ipc/NamedPipeServer.h"
#include "ipc/PipeMessage.h"
#include "jobowner/JobOutcome.h"
#include "jobowner/Output.h"
#include "jobowner/SaveAsPolicy.h"

namespace jobowner {

class StatusServer {
  public:
    StatusServer(Output& output, SaveAsPolicy policy, std::atomic<bool>& interrupted);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // False (and *error) when the pipe cannot be served.
    bool Serve(std::string* error);

    // Waits in steps of `step` until the job has reported its end (status 11)
    // or `until(outcome, active connections)` gives true.
    void WaitFor(std::chrono::milliseconds step,
                 const std::function<bool(const JobOutcome&, std::size_t)>& until);

    // Waits up to `limit` for the job's end (status 11); true once it came.
    bool WaitForEnd(std::chrono::milliseconds limit);

    // After the program has gone: take what is still on its way, until the
    // job's end has arrived or the pipe has been quiet for a moment.
    void Drain();

    JobOutcome Outcome();

  private:
    void OnRecord(const ipc::PipeMessage* record);
    void AnswerSaveAs(const ipc::PipeMessage& request, const std::string& taken);
    SaveAsPolicy::Decision AskUser(const std::string& taken, const SaveAsPolicy::ExistsFn& exists);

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
    // What the connection threads answer through: the destructor clears
    // server_ before the server has ended them.
    ipc::CVexaCommunicatorServer* serving_ = nullptr;
};

}  // namespace jobowner
