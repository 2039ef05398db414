#pragma once
#include <string>

namespace jobowner {

// The control commands' usage error (run and listen use kExitRefused).
inline constexpr int kExitUsage = 2;

extern const char* const kUsage;

// The message and the usage on standard error; gives `code`.
int UsageError(const std::string& message, int code);

}  // namespace jobowner
