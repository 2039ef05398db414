/*
 * Pauses and stops the threads that pass through it: Suspend and Resume keep a count of nested
 * suspensions, and Terminate holds until Rearm. Pass blocks while the count is above zero and
 * returns false once terminated. Sleep waits out its period and wakes early only on termination.
 */
#include "operations/ThreadGate.h"

namespace operations {

void ThreadGate::Suspend() {
    std::lock_guard lock(mutex_);
    ++suspendCount_;
}

void ThreadGate::Resume() {
    {
        std::lock_guard lock(mutex_);
        // A Resume with no Suspend before it is ignored, so the count never goes below zero.
        if (suspendCount_ > 0)
            --suspendCount_;
    }
    changed_.notify_all();
}

void ThreadGate::ResumeAll() {
    {
        std::lock_guard lock(mutex_);
        suspendCount_ = 0;
    }
    changed_.notify_all();
}

void ThreadGate::Terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    changed_.notify_all();
}

void ThreadGate::Rearm() {
    std::lock_guard lock(mutex_);
    suspendCount_ = 0;
    terminated_ = false;
}

bool ThreadGate::Pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return terminated_ || suspendCount_ == 0; });
    return !terminated_;
}

bool ThreadGate::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // A suspension does not cut the sleep short; the next Pass blocks instead.
    changed_.wait_for(lock, duration, [this] { return terminated_; });
    return !terminated_;
}

int ThreadGate::SuspendCount() const {
    std::lock_guard lock(mutex_);
    return suspendCount_;
}

bool ThreadGate::Terminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}

}  // namespace operations
