#pragma once
// The stand-in for window message 1001 to the home page: a second copy asks
// the running windowed copy to bring its current page to the front through a
// local socket named after the home page's title (ipc/SecondInstance.h has the
// protocol and the socket server). This puts the request on the window thread.
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace ipc {
class CBringToFrontServer;
}

namespace ui {

class RaiseServer {
  public:
    // `handler` runs on `context`'s thread (the window thread), queued, under
    // the processor-fault guard. `context` must outlive the server.
    RaiseServer(QObject* context, std::function<void()> handler);
    ~RaiseServer();
    RaiseServer(const RaiseServer&) = delete;
    RaiseServer& operator=(const RaiseServer&) = delete;

    // Listens; false (with the reason) when the socket cannot be served, for
    // example because another copy serves it.
    bool Start(std::string* error = nullptr);
    void Stop();

  private:
    static void Deliver(const std::function<void()>& handler);

    QObject* context_;
    std::function<void()> handler_;
    std::unique_ptr<ipc::CBringToFrontServer> server_;
};

}  // namespace ui
