// The parts of the processor-fault guard that are the same on every system:
// the fault reporter and the fault points. Catching the fault is the
// system's own (posix/Guard.cpp, windows/Guard.cpp).
#include "platform/Guard.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::atomic<FaultReporter> gReporter{nullptr};

struct ArmedPoint {
    FaultKind kind;
    int remaining;
};
std::mutex gPointsMutex;
std::map<std::string, ArmedPoint>& ArmedPoints() {
    static std::map<std::string, ArmedPoint> points;
    return points;
}

}  // namespace

void SetFaultReporter(FaultReporter reporter) {
    gReporter.store(reporter);
}
FaultReporter GetFaultReporter() {
    return gReporter.load();
}

namespace detail {

void ReportFault(const FaultRecord& fault) {
    if (FaultReporter reporter = gReporter.load())
        reporter(fault);
}

void HitFaultPoint(const char* name) {
    FaultKind kind;
    {
        std::lock_guard<std::mutex> lock(gPointsMutex);
        auto it = ArmedPoints().find(name);
        if (it == ArmedPoints().end() || it->second.remaining <= 0)
            return;
        kind = it->second.kind;
        if (--it->second.remaining == 0)
            ArmedPoints().erase(it);
    }
    RaiseFault(kind);
}

}  // namespace detail

void ArmFaultPoint(const char* name, FaultKind kind, int times) {
    std::lock_guard<std::mutex> lock(gPointsMutex);
    ArmedPoints()[name] = ArmedPoint{kind, times};
}

void DisarmAllFaultPoints() {
    std::lock_guard<std::mutex> lock(gPointsMutex);
    ArmedPoints().clear();
}

}  // namespace platform
