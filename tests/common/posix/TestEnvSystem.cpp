/*
 * On POSIX systems the sandbox root is a unique folder made by mkdtemp under the system temporary
 * folder. The registry, user registry, pipes and TMPDIR all point inside it, so ReleaseSandbox has
 * nothing outside the root to remove.
 */
#include "../TestEnvSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace testenv::detail {

std::string MakeSandboxRoot() {
    std::string base = std::filesystem::temp_directory_path().string() + "/korvane-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // buffer; a failure throws.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

std::vector<std::pair<std::string, std::string>> SandboxVariables(const Sandbox& sandbox) {
    return {{"KORVANE_REGISTRY", sandbox.RegistryPath()},
            {"KORVANE_PIPE_DIR", sandbox.PipeDir()},
            {"TMPDIR", sandbox.Path("tmp")},
            {"KORVANE_USER_REGISTRY", sandbox.Path("user-registry.db")}};
}

// Everything is inside the folder.
void ReleaseSandbox(const Sandbox&) {}

}  // namespace testenv::detail

bool testenv::IsOpenHandle(platform::NativeHandle handle) {
    const int fd = static_cast<int>(handle);
    // Only EBADF means the descriptor is closed; any other failure of F_GETFD still counts as
    // open.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// The system's own box writes "[caption] text" to standard error already.
void testenv::MessageBoxesToStandardError() {}
