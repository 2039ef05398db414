#pragma once
// Follows the status records of one silent job and decides its outcome.
#include <optional>
#include <string>
#include <vector>

namespace jobowner {

enum class JobVerdict { Succeeded, Failed, Refused };

// Exit codes of korvane-job run and listen.
inline constexpr int kExitSucceeded = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitRefused = 2;

class JobOutcome {
  public:
    struct Item {
        std::string path;
        enum class State { Pending, Succeeded, Failed } state = State::Pending;
        int failureCode = 0;      // the first failure status of the item
        std::string failureText;  // its text (a version text for status 22)
        // Every status of the item after its 16 but the percentages, in order:
        // the steps it reached tell why it failed.
        std::vector<int> steps;
        bool saveAsDeclined = false;  // a save-as request was answered empty
        std::string saveAsAnswer;     // the path a save-as request was answered with
    };

    void Observe(int code, int value, const std::string& text);
    // The answer korvane-job gave to the current item's save-as request.
    void ObserveSaveAsAnswer(const std::string& answer);

    // The job has told its end: status 11, or a refusal (after which the
    // program ends without 11).
    bool Ended() const { return endSeen_ || refused_; }
    bool EndSeen() const { return endSeen_; }
    bool Refused() const { return refused_; }

    JobVerdict Verdict() const;
    int ExitCode() const;
    // One line: "2 of 3 items succeeded; failed: /a (wrong password)".
    std::string Summary() const;

    const std::vector<Item>& Items() const { return items_; }
    // The item a status of `code` and `value` arriving now is about: the one
    // whose 16 came last. None before the first 16, and none for the job's
    // own statuses (the item count, the end, a refusal) nor for a 16, which
    // names its item itself.
    const Item* ItemOf(int code, int value) const;
    std::size_t SucceededCount() const;
    std::size_t FailedCount() const;
    std::optional<long> AnnouncedCount() const { return announced_; }
    int RefusalCode() const { return refusalCode_; }
    const std::string& RefusalText() const { return refusalText_; }

  private:
    std::vector<Item> items_;
    std::optional<long> announced_;
    bool endSeen_ = false;
    bool refused_ = false;
    int refusalCode_ = 0;
    std::string refusalText_;
    // A failure status that came before any item was announced.
    int strayFailureCode_ = 0;
    std::string strayFailureText_;
};

bool IsFailureStatus(int code);
bool IsRefusalStatus(int code, int value);

}  // namespace jobowner
