#include "../SystemMessageBox.h"

#include <windows.h>

#include "Wide.h"

namespace platform::detail {

// Every Windows process can show one; without a window of its own it is
// modal to the task and comes to the front.
MessageAnswer ShowSystemMessageBox(const std::string& text, const std::string& caption,
                                   MessageKind kind) {
    UINT style = MB_OK;
    switch (kind) {
        case MessageKind::Warning:
            style |= MB_ICONWARNING;
            break;
        case MessageKind::Error:
            style |= MB_ICONERROR;
            break;
        case MessageKind::Information:
            style |= MB_ICONINFORMATION;
            break;
        case MessageKind::Question:
            style = MB_YESNO | MB_ICONQUESTION;
            break;
        case MessageKind::Plain:
            break;
    }
    const int answer =
        MessageBoxW(nullptr, windows::Wide(text).c_str(), windows::Wide(caption).c_str(),
                    style | MB_TASKMODAL | MB_SETFOREGROUND);
    if (answer == IDYES)
        return MessageAnswer::Yes;
    if (kind == MessageKind::Question)
        return MessageAnswer::No;  // No, or the box could not be shown
    return MessageAnswer::Ok;
}

}  // namespace platform::detail
