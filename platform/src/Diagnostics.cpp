#include "platform/Diagnostics.h"

#include <mutex>

namespace platform {

namespace {
struct SinkHolder {
    std::mutex mutex;
    DiagnosticSink sink;
};
// Function-local so a sink set during static initialisation of another unit works.
SinkHolder& Holder() {
    static SinkHolder holder;
    return holder;
}
thread_local bool tInSink = false;
}  // namespace

void SetDiagnosticSink(DiagnosticSink sink) {
    std::lock_guard lock(Holder().mutex);
    Holder().sink = std::move(sink);
}

void ReportDiagnostic(const std::string& message) {
    if (tInSink)
        return;  // the sink itself may touch the registry
    DiagnosticSink sink;
    {
        std::lock_guard lock(Holder().mutex);
        sink = Holder().sink;
    }
    if (!sink)
        return;
    tInSink = true;
    sink(message);
    tInSink = false;
}

}  // namespace platform
