#pragma once
// Drawing and input handlers of the skinned controls never let an exception
// escape into the event loop: they log it and the handler ends.
#include <string>

#include "support/Log.h"

namespace ui::detail {

template <class F>
void Guarded(const char* where, F&& body) {
    try {
        body();
    } catch (...) {
        WriteLog(std::string("### Exception caught in ") + where);
    }
}

}  // namespace ui::detail
