/*
 * Environment access; GetEnv cannot tell an unset variable from an empty one, while FindEnv can.
 */
#include "platform/Env.h"

#include <cstdlib>

namespace platform {

std::string GetEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::optional<std::string> FindEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v)
        return std::nullopt;
    return std::string(v);
}

void SetEnv(const char* name, const std::string& value) {
    // The last argument of 1 overwrites any existing value.
    setenv(name, value.c_str(), 1);
}

void UnsetEnv(const char* name) {
    unsetenv(name);
}

}  // namespace platform
