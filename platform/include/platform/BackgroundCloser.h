#pragma once
// Closes descriptors on a thread of its own. The last close of a file that
// has been deleted frees its blocks, which for a large file takes a while
// (tens of milliseconds per 100 MB here); the deletion itself is complete
// and durable before that, so the job need not wait for the freeing.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/File.h"
#include "platform/UniqueFd.h"

namespace platform {

class BackgroundCloser {
  public:
    BackgroundCloser() = default;
    // Closes whatever is left before it goes.
    ~BackgroundCloser();
    BackgroundCloser(const BackgroundCloser&) = delete;
    BackgroundCloser& operator=(const BackgroundCloser&) = delete;

    // Never throws: when no thread can be started the descriptor is closed
    // on the calling thread.
    void Close(UniqueFd fd) noexcept;
    void Close(File file) noexcept;
    // Waits until every descriptor handed over is closed.
    void Drain();

  private:
    void CloserLoop(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<UniqueFd> queue_;  // guarded; the front one is being closed
    std::jthread closer_;         // started with the first descriptor; last: joined first
};

}  // namespace platform
