#pragma once
// A routine that must not let a failure escape runs its body through RunLogged:
// an exception leaving the body (and, with Trap::Faults, a processor fault,
// see platform/Guard.h) writes the routine's exception line to the log, then
// the routine's failure path runs and gives the routine's result.
//
// Under Trap::Faults the jump after a fault skips the body's destructors, not
// the routine's: whatever must be released or must survive (files, locks,
// results) belongs to the routine's frame, declared before the call. A failure
// path that needs a lock the body may have held tests owns_lock() first.
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/Guard.h"
#include "support/Log.h"

namespace support {

enum class Trap {
    Exceptions,  // a fault still ends the process
    Faults,      // exceptions and processor faults
};

// The line a failed routine leaves: `text` as WriteLog takes it, with
// `argument` filling its %s when given.
struct ExceptionLine {
    const char* text;
    const char* argument = nullptr;
    std::uint32_t level = 2;
};

// For a routine whose own catch clause stays.
inline void WriteExceptionLine(const ExceptionLine& line) {
    WriteLog(line.text, line.argument, nullptr, line.level);
}

// The body's result when it completed, otherwise onFailure's (both give the
// same type). A body without a result gives true when it completed; its
// failure path gives nothing.
template <class Body, class OnFailure>
auto RunLogged(Trap trap, const ExceptionLine& line, Body&& body, OnFailure&& onFailure) {
    using Result = std::invoke_result_t<Body&>;
    constexpr bool kVoid = std::is_void_v<Result>;
    // Kept outside the body, so it survives the jump after a fault.
    std::optional<std::conditional_t<kVoid, bool, Result>> value;
    bool failed = false;
    auto run = [&] {
        try {
            if constexpr (kVoid) {
                body();
                value = true;
            } else {
                value.emplace(body());
            }
        } catch (...) {
            failed = true;
        }
    };
    if (trap == Trap::Faults)
        platform::RunGuarded(run, [&] { failed = true; });
    else
        run();
    if (!failed && value)
        return *value;
    WriteExceptionLine(line);
    if constexpr (kVoid) {
        onFailure();
        return false;
    } else {
        return static_cast<Result>(onFailure());
    }
}

// Without a failure path: a failed body gives a value-initialised result
// (false for a body without one).
template <class Body>
auto RunLogged(Trap trap, const ExceptionLine& line, Body&& body) {
    using Result = std::invoke_result_t<Body&>;
    if constexpr (std::is_void_v<Result>)
        return RunLogged(trap, line, std::forward<Body>(body), [] {});
    else
        return RunLogged(trap, line, std::forward<Body>(body), [] { return Result{}; });
}

}  // namespace support
