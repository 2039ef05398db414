#include "../SystemMessageBox.h"

#include <cstdio>

namespace platform::detail {

// Without windows there is nobody to click: the text and the caption go to
// standard error and the answer is the safe one.
MessageAnswer ShowSystemMessageBox(const std::string& text, const std::string& caption,
                                   MessageKind kind) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return kind == MessageKind::Question ? MessageAnswer::No : MessageAnswer::Ok;
}

}  // namespace platform::detail
