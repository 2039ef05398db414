/*
 * Holds a test's own Xlib connection, stored as `void*` so the header needs no X11 headers, and
 * `D` casts it back. Open returns null when the display cannot be opened, and the destructor
 * closes it. MapState walks the root window's direct children and keeps the highest map state
 * among those with the title. TypeLine loads XTest at run time and sends a press and a release for
 * each character, then Return.
 */
#include "XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <algorithm>

namespace uitest {

namespace {
Display* D(void* display) {
    return static_cast<Display*>(display);
}
using FakeKeyEvent = int (*)(Display*, unsigned int, int, unsigned long);
}  // namespace

std::unique_ptr<XDisplay> XDisplay::Open(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return nullptr;
    return std::unique_ptr<XDisplay>(new XDisplay(display));
}

XDisplay::~XDisplay() {
    XCloseDisplay(D(display_));
}

int XDisplay::MapState(const std::string& title) const {
    Display* display = D(display_);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    int state = -1;
    // `root` doubles as XQueryTree's out parameter for the root; a failed query gives -1 like "no
    // window".
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return -1;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        // Only named windows yield a name, and each fetched name is freed.
        if (XFetchName(display, children[i], &name) && name) {
            XWindowAttributes attributes;
            if (title == name && XGetWindowAttributes(display, children[i], &attributes))
                state = std::max(state, attributes.map_state);
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return state;
}

bool XDisplay::TypeLine(const std::string& text) const {
    Display* display = D(display_);
    // Loaded with dlopen, so the test needs no link against libXtst and returns false where it is
    // absent.
    void* library = dlopen("libXtst.so.6", RTLD_NOW);
    if (!library)
        return false;
    auto fake = reinterpret_cast<FakeKeyEvent>(dlsym(library, "XTestFakeKeyEvent"));
    if (!fake)
        return false;
    auto key = [&](KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        fake(display, code, True, 0);
        fake(display, code, False, 0);
        // XSync after each key sends the press and release before the next key.
        XSync(display, False);
    };
    for (const char c : text)
        key(static_cast<KeySym>(static_cast<unsigned char>(c)));
    key(XK_Return);
    return true;
}

}  // namespace uitest
