#pragma once
// The platform layer sits below the log; it reports its own trouble (a corrupt
// registry file, say) through this sink, which the log installs.
#include <functional>
#include <string>

namespace platform {

using DiagnosticSink = std::function<void(const std::string& message)>;
void SetDiagnosticSink(DiagnosticSink sink);
void ReportDiagnostic(const std::string& message);

}  // namespace platform
