/*
 * Finds the running program's file path, from an environment override or the /proc/self/exe link,
 * and derives its folder by cutting at the last slash.
 */
#include "platform/ProgramDir.h"

#include <unistd.h>
#include <climits>

#include "platform/Env.h"

namespace platform {

std::string ProgramFilePath() {
    std::string dir = GetEnv("KORVANE_PROGRAM_DIR");
    if (!dir.empty()) {
        // Trailing slashes are stripped but a lone "/" is kept, so the fixed file name joins with
        // exactly one slash.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir + "/KorvaneCrypt";
    }
    char buf[PATH_MAX];
    // One byte is held back for safety; readlink adds no terminator, so the string is built from
    // the returned length n.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string ProgramFolder() {
    const std::string file = ProgramFilePath();
    const auto slash = file.rfind('/');
    if (slash == std::string::npos)
        return {};
    return file.substr(0, slash);
}

}  // namespace platform
