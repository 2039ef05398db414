#pragma once
// The main window object's link to the other processes of the suite: its
// status report (the status pipe client) and its request server (the request
// pipe, handled by CRequestHandler). The window object itself lives below this
// library, so the link is built beside it and attaches itself to it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "ipc/NamedPipeServer.h"
#include "ipc/RequestHandler.h"
#include "ipc/StatusReport.h"

namespace operations {
class CKorvaneCryptDlg;
}

namespace ipc {

// The requests' view of the main window object.
class CDlgRequestTarget : public IRequestTarget {
  public:
    explicit CDlgRequestTarget(operations::CKorvaneCryptDlg& dlg) : dlg_(dlg) {}

    // The windows call this once they exist (interactive mode only).
    void SetWindowReady(bool ready) { windowReady_ = ready; }

    bool CanOpenPath() override;
    bool OperationActive() override;
    void BringToFront() override;
    void OpenPath(int operationType, const std::string& path) override;
    void OfferPathWhileBusy(int operationType, const std::string& path) override;
    bool HasWorker() override;
    void Pause() override;
    void Resume() override;
    void Stop(bool keepStatuses) override;

    // Waits until no stop request is being handled (its clean-up included),
    // at most `timeout`. True when none is.
    bool WaitForStopRequests(std::chrono::milliseconds timeout);
    // Who is offered the path of an open-path request that came while the
    // windows were busy; empty: nobody (the path is dropped).
    using BusyPathTaker = std::function<void(int operationType, const std::string& path)>;
    void SetBusyPathTaker(BusyPathTaker taker);

  private:
    operations::CKorvaneCryptDlg& dlg_;
    std::mutex takerMutex_;
    BusyPathTaker busyPathTaker_;
    std::atomic<bool> windowReady_{false};
    std::mutex stopMutex_;
    std::condition_variable stopsChanged_;
    int stopsInProgress_ = 0;
};

class CKorvanePipeLink {
  public:
    // Attaches the status report to `dlg`; the request server is built but
    // not started.
    explicit CKorvanePipeLink(operations::CKorvaneCryptDlg& dlg);
    // Stops the request server and detaches the status report.
    ~CKorvanePipeLink();
    CKorvanePipeLink(const CKorvanePipeLink&) = delete;
    CKorvanePipeLink& operator=(const CKorvanePipeLink&) = delete;

    // Starts listening on the request pipe.
    bool StartRequestServer();
    // Interactive mode: the windows exist and `dispatcher` runs a step on
    // their thread (blocking). From now on open-path requests start jobs.
    void SetUiDispatcher(CRequestHandler::UiDispatcher dispatcher);
    // The windows' taker of a path handed over while they were busy (called
    // on their thread through the dispatcher); empty to stop.
    void SetBusyPathTaker(CDlgRequestTarget::BusyPathTaker taker) {
        target_.SetBusyPathTaker(std::move(taker));
    }

    // A silent job ends the process once its worker has ended; a stop
    // request may still be removing the job's half-made files then. The
    // process ender waits for that first (see CDlgRequestTarget).
    bool WaitForStopRequests(std::chrono::milliseconds timeout) {
        return target_.WaitForStopRequests(timeout);
    }

    CPipeStatusReport& StatusReport() { return report_; }
    CRequestHandler& Handler() { return handler_; }
    CVexaCommunicatorServer& RequestServer() { return *server_; }

  private:
    operations::CKorvaneCryptDlg& dlg_;
    CPipeStatusReport report_;
    CDlgRequestTarget target_;
    CRequestHandler handler_;
    std::unique_ptr<CVexaCommunicatorServer> server_;
};

}  // namespace ipc
