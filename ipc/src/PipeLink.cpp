/*
 * Connects the request pipe to the crypt dialog. CKorvanePipeLink owns a pipe server whose
 * received records go to a CRequestHandler, which acts on the dialog through CDlgRequestTarget and
 * sends answers back through the server. CDlgRequestTarget turns requests into dialog calls,
 * counts stop requests in flight so callers can wait for them, and forwards paths offered while
 * busy to an optional taker. Construction installs a status report on the dialog, and destruction
 * stops the server before removing it.
 */
#include "ipc/PipeLink.h"

#include "operations/CryptDlg.h"
#include "support/AppContext.h"

namespace ipc {

bool CDlgRequestTarget::CanOpenPath() {
    // Paths are refused in silent mode and until SetUiDispatcher has installed a non-empty
    // dispatcher.
    return !support::App().silentMode.load() && windowReady_.load();
}

bool CDlgRequestTarget::OperationActive() {
    return dlg_.job.operationActive.load();
}

void CDlgRequestTarget::BringToFront() {
    dlg_.View().BringToFront();
}

void CDlgRequestTarget::OpenPath(int operationType, const std::string& path) {
    // The operation type is applied before the path is filled in and Start is clicked, so the
    // start runs under the requested operation.
    dlg_.job.operationType = operationType;
    dlg_.ApplyOperationType();
    // The view makes the main window the current page as it raises it.
    dlg_.View().BringToFront();
    dlg_.View().SetControlText(operations::control::kPathEdit, path);
    dlg_.OnBnClickedStart();
}

void CDlgRequestTarget::OfferPathWhileBusy(int operationType, const std::string& path) {
    BusyPathTaker taker;
    {
        std::lock_guard<std::mutex> guard(takerMutex_);
        // The taker is copied under the lock and called outside it, so a slow taker never blocks
        // SetBusyPathTaker; with no taker set, the path is dropped.
        taker = busyPathTaker_;
    }
    if (taker)
        taker(operationType, path);
}

void CDlgRequestTarget::SetBusyPathTaker(BusyPathTaker taker) {
    std::lock_guard<std::mutex> guard(takerMutex_);
    busyPathTaker_ = std::move(taker);
}

bool CDlgRequestTarget::HasWorker() {
    return dlg_.HasWorker();
}

void CDlgRequestTarget::Pause() {
    dlg_.PauseFromRequest();
}

void CDlgRequestTarget::Resume() {
    dlg_.ResumeFromRequest();
}

void CDlgRequestTarget::Stop(bool keepStatuses) {
    {
        std::lock_guard<std::mutex> guard(stopMutex_);
        ++stopsInProgress_;
    }
    // The count is decremented and waiters are notified on scope exit, including when
    // StopFromRequest throws, so waiters never see a count that stays stuck.
    struct Done {
        CDlgRequestTarget& self;
        ~Done() {
            {
                std::lock_guard<std::mutex> guard(self.stopMutex_);
                --self.stopsInProgress_;
            }
            self.stopsChanged_.notify_all();
        }
    } done{*this};
    dlg_.job.statusSuppressed = !keepStatuses;
    dlg_.StopFromRequest(keepStatuses);
}

bool CDlgRequestTarget::WaitForStopRequests(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(stopMutex_);
    // Returns true once no Stop call is in flight, or false if the timeout passes first.
    return stopsChanged_.wait_for(guard, timeout, [this] { return stopsInProgress_ == 0; });
}

CKorvanePipeLink::CKorvanePipeLink(operations::CKorvaneCryptDlg& dlg)
    : dlg_(dlg), report_(dlg.job), target_(dlg), handler_(target_) {
    server_ = std::make_unique<CVexaCommunicatorServer>(
        kRequestPipeName,
        [this](const PipeMessage* record) { handler_.OnDataReceiveCallBack(record); },
        /*notifyOnDisconnect=*/false, /*stopOnDestroy=*/true);
    // The server itself, not server_: the destructor clears server_ before the
    // server has ended the connection threads that may still be answering.
    handler_.SetResponder([server = server_.get()](const PipeMessage& answer) {
        return server->SendResponse(answer);
    });
    dlg_.SetStatusReport(&report_);
}

CKorvanePipeLink::~CKorvanePipeLink() {
    // The connection threads call into the handler: end them first.
    server_.reset();
    dlg_.SetStatusReport(nullptr);
}

bool CKorvanePipeLink::StartRequestServer() {
    return server_->StartServer();
}

void CKorvanePipeLink::SetUiDispatcher(CRequestHandler::UiDispatcher dispatcher) {
    // Window readiness follows the dispatcher, so passing an empty dispatcher also makes
    // CanOpenPath refuse paths.
    const bool ready = static_cast<bool>(dispatcher);
    handler_.SetUiDispatcher(std::move(dispatcher));
    target_.SetWindowReady(ready);
}

}  // namespace ipc
