/*
 * Turns a user-typed path into an absolute one with links resolved where possible, and finds the
 * folder of the running executable; both report failure through an error code, never an exception.
 */
#include "jobowner/Paths.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace jobowner {

// The existing prefix of the path has its links resolved. If that fails, the path is only made
// absolute and tidied by text, so "/tmp/a/../b/" becomes "/tmp/b". Trailing slashes are then
// dropped, but a lone "/" stays.
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        result = fs::absolute(path, ec).lexically_normal();
    std::string text = result.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string OwnFolder() {
    std::error_code ec;
    // This is Linux-only. It gives an empty string when the link cannot be read.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

}  // namespace jobowner
