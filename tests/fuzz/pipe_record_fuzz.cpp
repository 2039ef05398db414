// Any 5012 bytes as a request record: the text reads back within the field,
// an answer differs from the request in the first number only, and the
// request handler acts only as the record's type says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ipc/PipeMessage.h"
#include "ipc/RequestHandler.h"
#include "platform/Text.h"

namespace {

// The window and job state, set from the input; records what was asked.
class Target : public ipc::IRequestTarget {
  public:
    explicit Target(std::uint8_t state) : state_(state) {}
    bool CanOpenPath() override { return state_ & 1; }
    bool OperationActive() override { return state_ & 2; }
    void BringToFront() override { calls.push_back("front"); }
    void OpenPath(int operationType, const std::string& path) override {
        calls.push_back("open" + std::to_string(operationType));
        openedPath = path;
    }
    bool HasWorker() override { return state_ & 4; }
    void Pause() override { calls.push_back("pause"); }
    void Resume() override { calls.push_back("resume"); }
    void Stop(bool keepStatuses) override { calls.push_back(keepStatuses ? "stop1" : "stop0"); }

    std::vector<std::string> calls;
    std::string openedPath;

  private:
    std::uint8_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t state = data[0];
    std::vector<std::uint8_t> bytes(ipc::kPipeMessageSize, 0);
    std::memcpy(bytes.data(), data + 1, std::min(size - 1, bytes.size()));
    const ipc::PipeMessage record = ipc::PipeMessage::FromBytes(bytes.data());

    // The text: valid UTF-8 without a zero, no more units than the field has.
    const std::string text = record.Text();
    FUZZ_CHECK(text.find('\0') == std::string::npos, "");
    const std::u16string units = platform::Utf8ToUtf16(text);
    FUZZ_CHECK(units.size() <= ipc::kTextFieldSize / 2, std::to_string(units.size()));
    FUZZ_CHECK(platform::Utf16ToUtf8(units) == text, "text is not stable UTF-8");
    // Setting it again keeps it, and clears the rest of the field.
    ipc::PipeMessage copy = record;
    if (units.size() <= ipc::kMaxTextUnits && copy.SetText(text)) {
        FUZZ_CHECK(copy.Text() == text, "");
        FUZZ_CHECK(copy.Type() == record.Type() && copy.FirstNumber() == record.FirstNumber(), "");
    }

    Target target(state);
    ipc::CRequestHandler handler(target);
    std::vector<ipc::PipeMessage> answers;
    handler.SetResponder([&](const ipc::PipeMessage& answer) {
        answers.push_back(answer);
        return true;
    });
    handler.OnDataReceiveCallBack(&record);

    const std::uint32_t type = record.Type();
    const bool answered =
        type == ipc::kMessageOpenPath || type == ipc::kMessagePause || type == ipc::kMessageResume;
    FUZZ_CHECK(answers.size() == (answered ? 1u : 0u), std::to_string(type));
    if (answered) {
        ipc::PipeMessage expected = record;
        expected.SetFirstNumber(0);
        FUZZ_CHECK(answers[0].ToBytes() == expected.ToBytes(), "answer changed the record");
    }
    FUZZ_CHECK(target.calls.size() <= 1, "");
    if (type == ipc::kMessageOpenPath && (state & 1) && !(state & 2)) {
        FUZZ_CHECK(target.calls.size() == 1 && target.openedPath == text, "");
    } else if (type != ipc::kMessageStop && type != ipc::kMessagePause &&
               type != ipc::kMessageResume && type != ipc::kMessageOpenPath) {
        FUZZ_CHECK(target.calls.empty(), "an unknown request acted");
    }
    return 0;
}
