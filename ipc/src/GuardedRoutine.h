#pragma once
// The pipe routines run their bodies under the processor-fault guard. A fault
// or an exception logs the routine's line (level 2) and runs its failure
// path. A routine's locks are std::unique_lock objects of its own frame,
// declared before this call and locked inside the body: the jump after a
// fault skips the body's destructors but not the routine's, so the lock is
// released when the routine returns. The failure path may need the lock
// again: it tests owns_lock() first.
#include "platform/Guard.h"
#include "support/Log.h"

namespace ipc::detail {

template <class Body, class OnFailure>
void RunPipeRoutine(const char* exceptionLine, Body&& body, OnFailure&& onFailure) {
    const auto failed = [&] {
        WriteLog(exceptionLine, nullptr, nullptr, 2);
        onFailure();
    };
    platform::RunGuarded(
        [&] {
            try {
                body();
            } catch (...) {
                failed();
            }
        },
        failed);
}

}  // namespace ipc::detail
