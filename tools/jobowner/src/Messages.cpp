/*
 * Process-wide message plumbing. Complain writes a prefixed error to standard error after running
 * an optional hook that can tidy the terminal first. A diagnostic sink keeps only the most recent
 * platform diagnostic for LastDiagnostic. Each shared value has its own mutex.
 */
#include "jobowner/Messages.h"

#include <iostream>
#include <mutex>

#include "platform/Diagnostics.h"

namespace jobowner {

namespace {
std::mutex gBeforeMessageMutex;
std::function<void()> gBeforeMessage;

std::mutex gDiagnosticMutex;
std::string gLastDiagnostic;
}  // namespace

void Complain(const std::string& message) {
    {
        std::lock_guard<std::mutex> guard(gBeforeMessageMutex);
        // The hook runs while its mutex is held, so it must not call SetBeforeMessage or Complain.
        if (gBeforeMessage)
            gBeforeMessage();
    }
    std::cerr << "korvane-job: " << message << "\n";
}

void SetBeforeMessage(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(gBeforeMessageMutex);
    gBeforeMessage = std::move(hook);
}

void InstallDiagnosticSink() {
    platform::SetDiagnosticSink([](const std::string& message) {
        std::lock_guard<std::mutex> guard(gDiagnosticMutex);
        gLastDiagnostic = message;
    });
}

std::string LastDiagnostic() {
    std::lock_guard<std::mutex> guard(gDiagnosticMutex);
    return gLastDiagnostic;
}

}  // namespace jobowner
