/*
 * Decides whether the GUI can start on the platform QT_QPA_PLATFORM asks for. An X server counts
 * when an xcb connection opens, and a Wayland compositor counts when its socket accepts a connect.
 * Platforms other than xcb or wayland always pass. On failure a reason is written for the caller
 * when one was asked for.
 */
#include "ui/Display.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace ui {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The same connection Qt's xcb platform makes (authorisation included).
bool XServerAnswers() {
    // A null display name makes xcb use DISPLAY; the connection is closed at once, since only its
    // success matters.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr)
        xcb_disconnect(connection);
    return ok;
}

bool WaylandAnswers(const std::string& display) {
    std::string path = display;
    // A relative name is looked up in XDG_RUNTIME_DIR: "wayland-0" becomes
    // "$XDG_RUNTIME_DIR/wayland-0"; without that variable the check fails.
    if (!StartsWith(path, "/")) {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return false;
        path = runtime + "/" + display;
    }
    sockaddr_un addr{};
    // The path and its terminating NUL must fit in sun_path, so a path exactly as long as the
    // buffer is refused.
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

}  // namespace

bool DisplayAvailable(std::string* why) {
    const std::string platform = Env("QT_QPA_PLATFORM");
    // An empty platform tries X first, then Wayland.
    const bool wantsX = platform.empty() || StartsWith(platform, "xcb");
    const bool wantsWayland = platform.empty() || StartsWith(platform, "wayland");
    // Any other platform (offscreen, minimal, vnc, ...) brings its own output.
    if (!wantsX && !wantsWayland)
        return true;
    const std::string x = Env("DISPLAY");
    const std::string wayland = Env("WAYLAND_DISPLAY");
    if (wantsX && !x.empty() && XServerAnswers())
        return true;
    if (wantsWayland && !wayland.empty() && WaylandAnswers(wayland))
        return true;
    if (why) {
        // When DISPLAY is set, the reason names the X display, even if a Wayland display also
        // failed.
        if (x.empty() && wayland.empty())
            *why = "no display (DISPLAY is not set)";
        else if (!x.empty())
            *why = "the display \"" + x + "\" cannot be opened";
        else
            *why = "the Wayland display \"" + wayland + "\" cannot be reached";
    }
    return false;
}

}  // namespace ui
