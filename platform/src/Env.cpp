/*
 * Reads environment variables with std::getenv: GetEnv gives an unset variable as empty text,
 * while FindEnv keeps unset apart from set-but-empty.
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

}  // namespace platform
