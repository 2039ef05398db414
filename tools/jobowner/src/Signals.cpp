/*
 * Handles the stop signals SIGINT, SIGTERM and SIGHUP by blocking them and then checking or taking
 * them by hand. BlockStopSignals must run first, and before any threads start so that they inherit
 * the mask. A blocked signal stays pending, which is what the other two functions look at.
 */
#include "jobowner/Signals.h"

#include <csignal>
#include <ctime>

#include <pthread.h>

namespace jobowner {

namespace {
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignalPending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) ||
           sigismember(&pending, SIGHUP);
}

// For example, 1500 ms becomes 1 s plus 500000000 ns. On timeout or error sigtimedwait returns -1,
// which is reported as 0.
int TakeStopSignal(int ms) {
    const sigset_t set = StopSignals();
    timespec timeout{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    const int sig = sigtimedwait(&set, nullptr, &timeout);
    return sig > 0 ? sig : 0;
}

}  // namespace jobowner
