#pragma once
// The request pipe's data callback (OnDataReceiveCallBack of the main window):
// open-path (1052), stop (1054), pause (1055) and resume (1056) requests.
// It acts on the main window through IRequestTarget, so the protocol does not
// depend on how the window or the job runner are built.
#include <functional>
#include <mutex>
#include <string>

#include "ipc/PipeMessage.h"

namespace ipc {

// What the requests act on: the main window object and its job.
class IRequestTarget {
  public:
    virtual ~IRequestTarget() = default;
    // False while no window can take a job (silent mode: the one job is the
    // process's; interactive: before the windows exist). An open-path request
    // is then only answered.
    virtual bool CanOpenPath() = 0;
    // The busy flag: a job runs or is being started.
    virtual bool OperationActive() = 0;
    // Restores the main window, hides the home page, raises the main window.
    virtual void BringToFront() = 0;
    // Prepares the main window for the operation (1 encrypt, 0 decrypt), brings
    // it to the front with `path` in the path box, and presses Start.
    virtual void OpenPath(int operationType, const std::string& path) = 0;
    // An open-path request that came while the busy flag was set, after
    // BringToFront. Its path is not queued; the windows may take it only
    // when what kept them busy ends without a job (a cancelled password).
    virtual void OfferPathWhileBusy(int /*operationType*/, const std::string& /*path*/) {}
    virtual bool HasWorker() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Stops the job; keepStatuses false suppresses every further status.
    // Returns once the job has ended (at once when none runs).
    virtual void Stop(bool keepStatuses) = 0;
};

class CRequestHandler {
  public:
    // Writes a record back on the connection being served.
    using Responder = std::function<bool(const PipeMessage& record)>;
    // Runs a step on the window thread and returns when it is done.
    using UiDispatcher = std::function<void(const std::function<void()>& step)>;

    explicit CRequestHandler(IRequestTarget& target);

    void SetResponder(Responder responder);
    // Until a dispatcher is set the steps run on the connection's thread.
    void SetUiDispatcher(UiDispatcher dispatcher);

    // The data callback; runs on the connection's thread. A fault or an
    // exception inside is logged and the request is dropped.
    void OnDataReceiveCallBack(const PipeMessage* record);

  private:
    void Handle(const PipeMessage& record);
    void OnWindowThread(const std::function<void()>& step);
    void Answer(const PipeMessage& record);

    IRequestTarget& target_;
    Responder responder_;
    UiDispatcher dispatcher_;
    std::mutex dispatcherMutex_;
};

// The platform's debug output: standard error when KORVANE_DEBUG_TRACE is set,
// nowhere otherwise. Never the log.
void DebugTrace(const char* text);

}  // namespace ipc
