#include "ui/RaiseServer.h"

#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>

#include "platform/Guard.h"
#include "platform/LocalPipe.h"
#include "support/Log.h"

namespace ui {

namespace {

std::uint32_t ReadLittleEndian(const unsigned char (&bytes)[4]) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

RaiseServer::RaiseServer(QObject* context, std::function<void()> handler)
    : context_(context), handler_(std::move(handler)) {}

RaiseServer::~RaiseServer() {
    Stop();
}

bool RaiseServer::Start(std::string* error) {
    if (listener_)
        return true;
    listener_ = platform::LocalListener::Listen(kRaiseSocketName, error);
    if (!listener_)
        return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void RaiseServer::Stop() {
    if (listener_)
        listener_->Wake();
    if (thread_.joinable())
        thread_.join();
    listener_.reset();
}

void RaiseServer::Serve() {
    for (;;) {
        platform::LocalSocket client;
        const auto accepted = listener_->Accept(&client);
        if (accepted == platform::LocalListener::AcceptResult::Woken)
            return;
        if (accepted != platform::LocalListener::AcceptResult::Accepted)
            continue;
        // A client that connects and says nothing must not hold the next one.
        timeval timeout{2, 0};
        setsockopt(client.Descriptor(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        unsigned char bytes[4] = {};
        if (client.ReceiveAll(bytes, sizeof bytes) != platform::LocalSocket::ReceiveResult::Complete)
            continue;
        if (ReadLittleEndian(bytes) != kBringToFrontMessage)
            continue;
        // Queued, not waited for: the sender expects no answer, and the window
        // thread may be shutting this server down.
        if (context_)
            QMetaObject::invokeMethod(
                context_.data(), [handler = handler_] { Deliver(handler); }, Qt::QueuedConnection);
    }
}

void RaiseServer::Deliver(const std::function<void()>& handler) {
    platform::RunGuarded(
        [&handler] {
            try {
                handler();
            } catch (...) {
                WriteLog("### Exception in CKrvaneCrptHPageDlg::OnBringToFront");
            }
        },
        [] { WriteLog("### Exception in CKrvaneCrptHPageDlg::OnBringToFront"); });
}

bool SendBringToFront(std::string* error) {
    int code = 0;
    platform::LocalSocket socket = platform::LocalSocket::Connect(kRaiseSocketName, &code);
    if (!socket.IsOpen()) {
        if (error)
            *error = std::strerror(code);
        return false;
    }
    const unsigned char bytes[4] = {kBringToFrontMessage & 0xff, (kBringToFrontMessage >> 8) & 0xff,
                                    0, 0};
    if (!socket.SendAll(bytes, sizeof bytes)) {
        if (error)
            *error = "write failed";
        return false;
    }
    return true;
}

}  // namespace ui
