#include "platform/BackgroundCloser.h"

#include <utility>

namespace platform {

BackgroundCloser::~BackgroundCloser() {
    Drain();
    closer_.request_stop();
    changed_.notify_all();
}

void BackgroundCloser::Close(UniqueFd fd) noexcept {
    if (!fd.IsOpen())
        return;
    try {
        std::lock_guard lock(mutex_);
        if (!closer_.joinable())
            closer_ = std::jthread([this](std::stop_token stop) { CloserLoop(stop); });
        queue_.push_back(std::move(fd));
        changed_.notify_all();
    } catch (...) {
        // No thread or no room: closed here instead (fd still holds it).
    }
}

void BackgroundCloser::Close(File file) noexcept {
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
