#pragma once
// Answers a test queues before a dialog would be shown: while one is queued,
// the next dialog takes it instead of showing itself, and its request is
// recorded so the test can check what would have been asked.
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace ui {

template <class Answer, class Request>
class AnswerScript {
  public:
    void Queue(Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    std::size_t Pending() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_.size();
    }
    std::vector<Request> Answered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.clear();
        answered_.clear();
    }
    // False when nothing is queued (the dialog is shown for real).
    bool Take(const Request& request, Answer& answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answers_.empty())
            return false;
        answer = std::move(answers_.front());
        answers_.pop_front();
        answered_.push_back(request);
        return true;
    }

  private:
    std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<Request> answered_;
};

}  // namespace ui
