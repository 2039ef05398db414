#pragma once
// Inside the platform layer: the message box a process shows when no handler
// is installed, one per system.
#include <string>

#include "platform/MessageBox.h"

namespace platform::detail {

MessageAnswer ShowSystemMessageBox(const std::string& text, const std::string& caption,
                                   MessageKind kind);

}  // namespace platform::detail
