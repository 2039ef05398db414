#pragma once
// The two ways a job tells what happened to its items, one chosen when the
// job starts: a silent job sends statuses to its owner, a window job shows
// rows, texts and tooltips. The operation says once what happened
// (ItemEvent, a refusal, a crypter failure, a reason); each reporter keeps
// its mode's texts and status orders.
#include <optional>
#include <string>

#include "operations/ItemContext.h"
#include "operations/JobHooks.h"
#include "operations/JobRequest.h"

namespace operations {

// Where a silent job's statuses leave (the runner: it drops them once a stop
// asked for no further status).
class StatusPort {
  public:
    virtual ~StatusPort() = default;
    virtual bool SendMessage2UI(const std::string& text, StatusCode code, int value) = 0;
    // The status of a failed crypter result (CrypterResultStatus).
    virtual void SendStatustoUI(int crypterResult, const std::string& path) = 0;
};

// The row key of a failed decryption; also the words of its log line.
const char* DecryptFailureKey(int code, bool cancelled);

class SilentReporter final : public ItemReporter {
  public:
    SilentReporter(StatusPort& port, const JobRequest& request) : port_(port), request_(request) {}
    void Tell(ItemEvent event, const std::string& path) override;
    void Refuse(const std::string& item, Refusal refusal, ItemStart start) override;
    void CrypterFailed(const CrypterFailure& failure, const std::string& path) override;
    void ShowFailureReason(const std::optional<platform::Failure>&) override {}

  private:
    StatusPort& port_;
    const JobRequest& request_;
};

class WindowReporter final : public ItemReporter {
  public:
    // `view` is the runner's own pointer, so a view set later is the one used.
    WindowReporter(IJobView* const& view, const JobRequest& request)
        : view_(view), request_(request) {}
    void Tell(ItemEvent event, const std::string& path) override;
    void Refuse(const std::string& item, Refusal refusal, ItemStart start) override;
    void CrypterFailed(const CrypterFailure& failure, const std::string& path) override;
    void ShowFailureReason(const std::optional<platform::Failure>& why) override;

  private:
    IJobView* const& view_;
    const JobRequest& request_;
};

}  // namespace operations
