#pragma once
// The stand-in for window message 1001 to the home page: a local socket in the
// pipe folder named after the home page's title, served by the running
// windowed copy. A second copy connects and sends the message number as 4
// bytes, little-endian; the running copy then brings its current page to the
// front. Only root and the same user are served.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QObject>
#include <QPointer>

namespace platform {
class LocalListener;
}

namespace ui {

inline constexpr char kRaiseSocketName[] = "KorvaneCrypt";
inline constexpr std::uint32_t kBringToFrontMessage = 1001;

class RaiseServer {
  public:
    // `handler` runs on `context`'s thread (the window thread), queued, under
    // the processor-fault guard.
    RaiseServer(QObject* context, std::function<void()> handler);
    ~RaiseServer();
    RaiseServer(const RaiseServer&) = delete;
    RaiseServer& operator=(const RaiseServer&) = delete;

    // Listens; false (with the reason) when the socket cannot be served, for
    // example because another copy serves it.
    bool Start(std::string* error = nullptr);
    void Stop();

  private:
    void Serve();
    static void Deliver(const std::function<void()>& handler);

    QPointer<QObject> context_;
    std::function<void()> handler_;
    std::unique_ptr<platform::LocalListener> listener_;
    std::thread thread_;
};

// The client side, as a second copy uses it: true when the message was sent.
bool SendBringToFront(std::string* error = nullptr);

}  // namespace ui
