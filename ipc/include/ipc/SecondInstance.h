#pragma once
// What a second copy of the program sends to the running one: an open-path
// request (1052) on the request pipe, or the bring-to-front message (the
// stand-in for window message 1001) on the home page's own socket.
//
// Bring-to-front protocol: the running program's home page serves a local
// socket named after its window title ("KorvaneCrypt") in the pipe folder; a
// client connects, writes the 4-byte number 1001 (little-endian) and closes.
// The server answers nothing; any other content is ignored.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/LocalPipe.h"

namespace ipc {

inline constexpr std::uint32_t kBringToFrontMessage = 1001;
inline constexpr std::size_t kBringToFrontMessageSize = 4;
// The home page's window title, which names its socket.
inline constexpr const char* kBringToFrontSocketName = "KorvaneCrypt";

// Sends the running instance an open-path request: operation 1 encrypt, 2
// decrypt. One connection attempt; the answer is not awaited. On failure
// writes its log line (level 0) and returns false.
bool SendEmailPluginChange2Service(std::int32_t operation, const std::string& path);

// Asks the running program to bring its current page to the front. False
// (nothing logged) when no home page serves the socket.
bool SendBringToFront();

// The running program's side: serves the bring-to-front socket and calls
// `onBringToFront` on its own thread for every well-formed message.
class CBringToFrontServer {
  public:
    explicit CBringToFrontServer(std::function<void()> onBringToFront);
    ~CBringToFrontServer();
    CBringToFrontServer(const CBringToFrontServer&) = delete;
    CBringToFrontServer& operator=(const CBringToFrontServer&) = delete;

    // Listens and starts the serving thread; false when the socket cannot be
    // served (another live home page serves it, or the pipe folder is unusable).
    bool Start(std::string* error = nullptr);
    // Ends the serving thread; called by the destructor too.
    void Stop();

  private:
    void Serve();

    std::function<void()> onBringToFront_;
    std::unique_ptr<platform::LocalListener> listener_;
    std::thread thread_;
};

}  // namespace ipc
