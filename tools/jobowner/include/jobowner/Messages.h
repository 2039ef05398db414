#pragma once
// Messages of korvane-job on standard error, kept off a live progress line.
#include <functional>
#include <string>

namespace jobowner {

// "korvane-job: MESSAGE" on standard error.
void Complain(const std::string& message);

// Called before each message while set (the live line clears itself); only
// one is set at a time.
void SetBeforeMessage(std::function<void()> hook);

// Keeps the transport's last diagnostic (for example a pipe already served).
void InstallDiagnosticSink();
std::string LastDiagnostic();

}  // namespace jobowner
