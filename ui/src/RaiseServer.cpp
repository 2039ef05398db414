#include "ui/RaiseServer.h"

#include <QMetaObject>
#include <QObject>

#include "ipc/SecondInstance.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace ui {

RaiseServer::RaiseServer(QObject* context, std::function<void()> handler)
    : context_(context), handler_(std::move(handler)) {
    server_ = std::make_unique<ipc::CBringToFrontServer>([this] {
        // Queued, not waited for: the sender expects no answer, and the window
        // thread may be stopping this server.
        QMetaObject::invokeMethod(
            context_, [handler = handler_] { Deliver(handler); }, Qt::QueuedConnection);
    });
}

RaiseServer::~RaiseServer() {
    Stop();
}

bool RaiseServer::Start(std::string* error) {
    return server_->Start(error);
}

void RaiseServer::Stop() {
    server_->Stop();
}

void RaiseServer::Deliver(const std::function<void()>& handler) {
    support::RunLogged(support::Trap::Faults,
                       {"### Exception in CKrvaneCrptHPageDlg::OnBringToFront"}, handler);
}

}  // namespace ui
