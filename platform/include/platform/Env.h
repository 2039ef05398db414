#pragma once
// The process environment, in UTF-8 (on Windows through the W functions, so
// any name or value survives).
#include <optional>
#include <string>

namespace platform {

// Empty when unset.
std::string GetEnv(const char* name);
std::optional<std::string> FindEnv(const char* name);

// Sets or removes a variable of this process (and of the children it starts
// from now on).
void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);

}  // namespace platform
