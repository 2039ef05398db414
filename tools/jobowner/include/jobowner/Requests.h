#pragma once
// Requests to the running program on its request pipe.
#include <cstdint>
#include <string>

namespace jobowner {

struct RequestResult {
    bool delivered = false;
    bool answered = false;
    std::string error;
};

// One record to the request pipe (single attempt), and its answer when one is
// expected, within timeoutSeconds.
RequestResult SendRequest(std::uint32_t type, std::int32_t firstNumber, const std::string& text,
                          bool expectAnswer, int timeoutSeconds);

// "COMMAND: done" on standard output (0), or the error on standard error (1).
int ReportRequest(const std::string& command, const RequestResult& result);

}  // namespace jobowner
