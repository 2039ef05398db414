#pragma once
// Whether the windows can be shown at all. Qt aborts the process when its
// platform cannot reach a display, so this is asked before the QApplication
// is made.
#include <string>

namespace ui {

// True when Qt's platform will find a display: a platform named in
// QT_QPA_PLATFORM that needs none (offscreen, minimal, ...), an X server that
// accepts our connection on DISPLAY, or a Wayland socket that answers. When
// false, *why (when given) says what is missing.
bool DisplayAvailable(std::string* why = nullptr);

}  // namespace ui
