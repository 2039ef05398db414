#pragma once
// A test's own connection to an X server: window map states by title and
// typing through XTest. Kept apart from Qt code (Xlib's macros clash with it).
#include <memory>
#include <string>

namespace uitest {

class XDisplay {
  public:
    // Map states of XGetWindowAttributes.
    static constexpr int kUnmapped = 0;
    static constexpr int kViewable = 2;

    static std::unique_ptr<XDisplay> Open(const std::string& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Map state of the top-level window with this title (the most visible of
    // several); -1 when there is none.
    int MapState(const std::string& title) const;
    // Types `text` (characters that need no Shift on a US keymap) and Return
    // into the window with the keyboard focus; false without XTest.
    bool TypeLine(const std::string& text) const;

  private:
    explicit XDisplay(void* display) : display_(display) {}
    void* display_;
};

}  // namespace uitest
