/*
 * Sends one fixed-size record to the program's request pipe and, when asked, waits for the
 * matching answer. The result records how far the exchange got: delivered is set once the record
 * is sent, and answered once a valid answer comes back. ReportRequest then turns this into a
 * message and an exit status, mentioning delivery when a later step failed.
 */
#include "jobowner/Requests.h"

#include <iostream>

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
    // If the text does not fit, the function returns before connecting, so nothing is sent and
    // delivered stays false.
    if (!record.SetText(text)) {
        result.error = "the path is too long for a request";
        return result;
    }
    platform::SystemError error;
    platform::LocalSocket socket =
        platform::LocalSocket::Connect(platform::BarePipeName(ipc::kRequestPipeName), &error);
    if (!socket.IsOpen()) {
        // Not found or refused means no process is listening on the pipe. Any other failure passes
        // on the system's own text.
        result.error =
            error.Is(platform::ErrorKind::NotFound) || error.Is(platform::ErrorKind::Refused)
                ? std::string(
                      "KorvaneCrypt is not running (nobody serves its request "
                      "pipe)")
                : "cannot reach KorvaneCrypt: " + error.Text();
        return result;
    }
    if (!socket.SendAll(record.Data(), ipc::kPipeMessageSize)) {
        result.error = "the request could not be sent";
        return result;
    }
    // This is set before waiting, so a timeout or a bad answer can still report that the program
    // received the request.
    result.delivered = true;
    if (!expectAnswer)
        return result;
    platform::ReadableWait wait;
    const std::size_t answered = wait.Add(socket);
    // The wait is in milliseconds, so 5 seconds becomes 5000. It fails on timeout, and also when
    // the wake-up did not come from this socket.
    if (!wait.Wait(timeoutSeconds * 1000) || !wait.Ready(answered)) {
        result.error = "no answer within " + std::to_string(timeoutSeconds) + " s";
        return result;
    }
    ipc::PipeMessage answer;
    if (socket.ReceiveAll(answer.Data(), ipc::kPipeMessageSize) !=
        platform::LocalSocket::ReceiveResult::Complete) {
        result.error = "the program closed the connection without an answer";
        return result;
    }
    // A valid answer repeats the request's type with a first number of 0. Any other value is shown
    // to the user.
    if (answer.Type() != type || answer.FirstNumber() != 0) {
        result.error = "unexpected answer (type " + std::to_string(answer.Type()) +
                       ", first number " + std::to_string(answer.FirstNumber()) + ")";
        return result;
    }
    result.answered = true;
    return result;
}

// The return value is the process exit status: 1 when there is an error, otherwise 0.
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
