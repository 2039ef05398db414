#pragma once
// The stand-in for suspending and resuming a job thread: the thread passes the
// gate between its steps and waits there while it is suspended, so it is never
// held inside a step. Suspensions nest like thread suspensions: each needs its
// resumption. Terminate releases the thread for good.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace operations {

class ThreadGate {
  public:
    void Suspend();
    // Undoes one Suspend; does nothing when the gate is open.
    void Resume();
    // Undoes every Suspend at once (a confirmed stop must not stay held).
    void ResumeAll();
    // Every later Pass and Sleep gives false at once.
    void Terminate();
    // Open and not terminated, for the next job.
    void Rearm();

    // Waits while suspended; false when the gate has been terminated.
    bool Pass();
    // Sleeps, cut short by Terminate; false when terminated.
    bool Sleep(std::chrono::milliseconds duration);

    int SuspendCount() const;
    bool Terminated() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int suspendCount_ = 0;
    bool terminated_ = false;
};

}  // namespace operations
