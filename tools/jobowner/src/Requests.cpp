#include "jobowner/Requests.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <poll.h>

#include "ipc/PipeMessage.h"
#include "jobowner/Messages.h"
#include "platform/LocalPipe.h"

namespace jobowner {

// One record to the request pipe (single attempt), and its answer when one is
// expected, within timeoutSeconds.
RequestResult SendRequest(std::uint32_t type, std::int32_t firstNumber, const std::string& text,
                          bool expectAnswer, int timeoutSeconds) {
    RequestResult result;
    ipc::PipeMessage record(type, firstNumber, 0);
    if (!record.SetText(text)) {
        result.error = "the path is too long for a request";
        return result;
    }
    int error = 0;
    platform::LocalSocket socket =
        platform::LocalSocket::Connect(platform::BarePipeName(ipc::kRequestPipeName), &error);
    if (!socket.IsOpen()) {
        result.error = error == ENOENT || error == ECONNREFUSED
                           ? std::string(
                                 "KorvaneCrypt is not running (nobody serves its request "
                                 "pipe)")
                           : std::string("cannot reach KorvaneCrypt: ") + std::strerror(error);
        return result;
    }
    if (!socket.SendAll(record.Data(), ipc::kPipeMessageSize)) {
        result.error = "the request could not be sent";
        return result;
    }
    result.delivered = true;
    if (!expectAnswer)
        return result;
    pollfd p{socket.Descriptor(), POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, timeoutSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        result.error = "no answer within " + std::to_string(timeoutSeconds) + " s";
        return result;
    }
    ipc::PipeMessage answer;
    if (socket.ReceiveAll(answer.Data(), ipc::kPipeMessageSize) !=
        platform::LocalSocket::ReceiveResult::Complete) {
        result.error = "the program closed the connection without an answer";
        return result;
    }
    if (answer.Type() != type || answer.FirstNumber() != 0) {
        result.error = "unexpected answer (type " + std::to_string(answer.Type()) +
                       ", first number " + std::to_string(answer.FirstNumber()) + ")";
        return result;
    }
    result.answered = true;
    return result;
}

int ReportRequest(const std::string& command, const RequestResult& result) {
    if (!result.error.empty()) {
        Complain(command + ": " + result.error +
                 (result.delivered ? " (the request was delivered)" : ""));
        return 1;
    }
    std::cout << command << ": " << (result.answered ? "done" : "request delivered") << "\n";
    return 0;
}

}  // namespace jobowner
