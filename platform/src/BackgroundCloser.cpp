#include "platform/BackgroundCloser.h"

#include <utility>

namespace platform {

BackgroundCloser::~BackgroundCloser() {
    Drain();
    closer_.request_stop();
    changed_.notify_all();
}

void BackgroundCloser::Close(UniqueFd fd) {
    if (!fd.IsOpen())
        return;
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fd));
    if (!closer_.joinable())
        closer_ = std::jthread([this](std::stop_token stop) { CloserLoop(stop); });
    changed_.notify_all();
}

void BackgroundCloser::Close(File file) {
    Close(file.ReleaseDescriptor());
}

void BackgroundCloser::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty(); });
}

void BackgroundCloser::CloserLoop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!changed_.wait(lock, stop, [this] { return !queue_.empty(); }))
            return;
        // The front stays queued while it is closed, so Drain waits for it;
        // adding to the queue moves no element.
        UniqueFd* front = &queue_.front();
        lock.unlock();
        front->Reset();
        lock.lock();
        queue_.pop_front();
        changed_.notify_all();
    }
}

}  // namespace platform
