#pragma once
#include <optional>
#include <string>

namespace platform {

// Empty when unset.
std::string GetEnv(const char* name);
std::optional<std::string> FindEnv(const char* name);

}  // namespace platform
