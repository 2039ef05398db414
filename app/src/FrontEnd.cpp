/*
 * Keeps the registered front-end factory in one atomic slot that start-up reads and the windows
 * loader can clear.
 */
#include "app/FrontEnd.h"

#include <atomic>

namespace app {

namespace {
std::atomic<FrontEndFactory> gFactory{nullptr};
}

void SetFrontEndFactory(FrontEndFactory factory) {
    gFactory.store(factory);
}

FrontEndFactory GetFrontEndFactory() {
    return gFactory.load();
}

}  // namespace app
