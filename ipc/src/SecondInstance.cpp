/*
 * Lets a second instance pass work to the running one, and serves the running one's side.
 * SendEmailPluginChange2Service sends an open-path record over the request pipe. SendBringToFront
 * writes one four-byte number to a local socket. CBringToFrontServer listens on that socket: Start
 * opens the listener and starts a thread running Serve. Serve takes one connection at a time and
 * calls the callback when the number matches. Stop wakes Serve and joins the thread, and the
 * destructor calls Stop.
 */
#include "ipc/SecondInstance.h"

#include "ipc/PipeClient.h"
#include "ipc/PipeMessage.h"
#include "platform/Clock.h"
#include "platform/LocalPipe.h"
#include "support/Log.h"

namespace ipc {

bool SendEmailPluginChange2Service(std::int32_t operation, const std::string& path) {
    try {
        // The operation travels as the first number, which the receiving handler compares with
        // kRequestEncrypt.
        PipeMessage record(kMessageOpenPath, operation, 0);
        CPipeClient client(kRequestPipeName, false);
        // The && means text that does not fit, or that holds a NUL, is never sent. The client is
        // closed in both cases.
        const bool sent = record.SetText(path) && client.SendData(record);
        client.Close();
        if (!sent)
            WriteLog("### Failed to send Data in CKrvaneGUIApp::SendEmailPluginChange2Service", 0);
        return sent;
    } catch (...) {
        WriteLog("### Failed to send Data in CKrvaneGUIApp::SendEmailPluginChange2Service", 0);
        return false;
    }
}

bool SendBringToFront() {
    platform::LocalSocket socket = platform::LocalSocket::Connect(kBringToFrontSocketName);
    if (!socket.IsOpen())
        return false;
    // The bytes go low first, as Serve rebuilds them: 0x11223344 is sent as 44 33 22 11.
    const std::uint8_t message[kBringToFrontMessageSize] = {
        static_cast<std::uint8_t>(kBringToFrontMessage & 0xFF),
        static_cast<std::uint8_t>((kBringToFrontMessage >> 8) & 0xFF),
        static_cast<std::uint8_t>((kBringToFrontMessage >> 16) & 0xFF),
        static_cast<std::uint8_t>((kBringToFrontMessage >> 24) & 0xFF)};
    return socket.SendAll(message, sizeof(message));
}

CBringToFrontServer::CBringToFrontServer(std::function<void()> onBringToFront)
    : onBringToFront_(std::move(onBringToFront)) {}

CBringToFrontServer::~CBringToFrontServer() {
    Stop();
}

bool CBringToFrontServer::Start(std::string* error) {
    // A second Start while the listener is open returns true without starting another thread.
    if (listener_)
        return true;
    listener_ = platform::LocalListener::Listen(kBringToFrontSocketName, error);
    if (!listener_)
        return false;
    // The thread starts only after listener_ is set, because Serve uses it.
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void CBringToFrontServer::Stop() {
    if (!listener_)
        return;
    // Wake makes the blocked Accept return Woken so Serve returns. The join comes before the
    // reset, so the thread never touches a freed listener.
    listener_->Wake();
    if (thread_.joinable())
        thread_.join();
    listener_.reset();
}

void CBringToFrontServer::Serve() {
    for (;;) {
        platform::LocalSocket client;
        const auto result = listener_->Accept(&client);
        if (result == platform::LocalListener::AcceptResult::Woken)
            return;
        if (result != platform::LocalListener::AcceptResult::Accepted) {
            platform::SleepMs(100);  // e.g. out of descriptors: do not spin
            continue;
        }
        // A sender that connects and then says nothing must not hold the
        // page's socket: it gets a moment, then is dropped.
        platform::ReadableWait wait;
        const std::size_t readable = wait.Add(client);
        if (!wait.Wait(2000) || !wait.Ready(readable))
            continue;
        // Each connection yields at most one message, and the socket is dropped at the end of the
        // pass.
        std::uint8_t message[kBringToFrontMessageSize] = {};
        if (client.ReceiveAll(message, sizeof(message)) !=
            platform::LocalSocket::ReceiveResult::Complete)
            continue;
        // Byte 3 is widened to 32 bits before the shift by 24, so its top bit never lands in a
        // signed int.
        const std::uint32_t number = message[0] | (message[1] << 8) | (message[2] << 16) |
                                     (static_cast<std::uint32_t>(message[3]) << 24);
        // Any other number is ignored without a log line.
        if (number == kBringToFrontMessage && onBringToFront_)
            onBringToFront_();
    }
}

}  // namespace ipc
