/*
 * Turns pipe records into actions on an IRequestTarget. The receive callback copies the record and
 * runs Handle through support::RunLogged. Handle switches on the record type and runs target steps
 * through OnWindowThread, which uses the dispatcher when one is set and runs the step inline
 * otherwise. Open, pause and resume records are echoed back through the responder. Stop and
 * unknown records get no answer. The dispatcher is read and replaced under a mutex, so it can
 * change while a connection is being served.
 */
#include "ipc/RequestHandler.h"

#include <cstdio>
#include <cstdlib>

#include "support/Guarded.h"
#include "support/JobVocabulary.h"
#include "support/Log.h"

namespace ipc {

// The trace prints only when the variable is set and non-empty.
void DebugTrace(const char* text) {
    const char* wanted = std::getenv("KORVANE_DEBUG_TRACE");
    if (wanted && *wanted)
        std::fprintf(stderr, "%s\n", text);
}

CRequestHandler::CRequestHandler(IRequestTarget& target) : target_(target) {}

void CRequestHandler::SetResponder(Responder responder) {
    responder_ = std::move(responder);
}

void CRequestHandler::SetUiDispatcher(UiDispatcher dispatcher) {
    std::lock_guard<std::mutex> guard(dispatcherMutex_);
    dispatcher_ = std::move(dispatcher);
}

void CRequestHandler::OnDataReceiveCallBack(const PipeMessage* record) {
    DebugTrace(">>> In CKorvaneCryptDlg::OnDataReceiveCallBack");
    if (!record)
        return;
    // The record is copied before the guard: the guarded body keeps nothing
    // of its own that must survive a fault.
    const PipeMessage request = *record;
    support::RunLogged(support::Trap::Faults,
                       {"### Exception in CKorvaneCryptDlg::OnDataReceiveCallBack"},
                       [&] { Handle(request); });
}

void CRequestHandler::Handle(const PipeMessage& record) {
    switch (record.Type()) {
        case kMessageOpenPath: {
            // Any first number other than kRequestEncrypt, including an unknown value, selects
            // decryption.
            const int operationType = record.FirstNumber() == support::kRequestEncrypt
                                          ? support::kOperationEncrypt
                                          : support::kOperationDecrypt;
            const std::string path = record.Text();
            OnWindowThread([&] {
                if (!target_.CanOpenPath())
                    return;
                // A request while a job runs only shows the window; its path
                // is not queued, only offered to the windows.
                if (target_.OperationActive()) {
                    target_.BringToFront();
                    target_.OfferPathWhileBusy(operationType, path);
                    return;
                }
                target_.OpenPath(operationType, path);
            });
            // The answer is sent even when the target refused the path or only offered it to a
            // busy job.
            Answer(record);
            return;
        }
        case kMessageStop:
            // Waits here, on the connection's thread, never on the window's.
            target_.Stop(record.FirstNumber() == 1);
            return;
        case kMessagePause:
            OnWindowThread([&] {
                // Without a worker, pause and resume do nothing, but the record is still answered.
                if (target_.HasWorker())
                    target_.Pause();
            });
            Answer(record);
            return;
        case kMessageResume:
            OnWindowThread([&] {
                if (target_.HasWorker())
                    target_.Resume();
            });
            Answer(record);
            return;
        default:
            // An unknown type is logged and gets no answer.
            WriteLog(
                "### Exception in CKorvaneCryptDlg::OnDataReceiveCallBack:: No parameters passed "
                "default case got called",
                2);
            return;
    }
}

void CRequestHandler::OnWindowThread(const std::function<void()>& step) {
    // The dispatcher is copied under the lock and called outside it, so the step never runs with
    // the mutex held.
    UiDispatcher dispatcher;
    {
        std::lock_guard<std::mutex> guard(dispatcherMutex_);
        dispatcher = dispatcher_;
    }
    if (dispatcher)
        dispatcher(step);
    else
        step();
}

void CRequestHandler::Answer(const PipeMessage& record) {
    // The reply keeps the request's type, second number and text, with the first number set to 0.
    // Without a responder nothing is sent.
    PipeMessage answer = record;
    answer.SetFirstNumber(0);
    if (responder_)
        responder_(answer);
}

}  // namespace ipc
