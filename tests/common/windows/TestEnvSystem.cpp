/*
 * Gives each test sandbox its Windows side: a uniquely named folder under the system temp folder,
 * environment variables that point the program's registry key, pipe folder and temp folder into
 * that sandbox, and removal of the sandbox's registry key on release. SandboxVariables and
 * ReleaseSandbox both take the key's leaf from the sandbox root's folder name, so they name the
 * same key. It also lets tests check whether a handle is open, and sends message boxes to standard
 * error instead of the screen.
 */
#include "../TestEnvSystem.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/MessageBox.h"

namespace testenv::detail {

namespace {

constexpr const wchar_t* kTestKeys = L"SOFTWARE\\Korvane Crypt Tests";

std::wstring LeafName(const Sandbox& sandbox) {
    return std::filesystem::path(sandbox.Root()).filename().wstring();
}

}  // namespace

std::string MakeSandboxRoot() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    // Up to 100 random names; only a name that already exists is retried, and any other failure
    // throws at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // The suffix is always eight hex digits, zero-padded.
        std::snprintf(name, sizeof name, "korvane-test-%08x", static_cast<unsigned>(random()));
        const std::filesystem::path root = base / name;
        if (CreateDirectoryW(root.c_str(), nullptr))
            return root.string();
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("no sandbox folder could be made");
}

// The registry is the real one: each sandbox gets a key of its own under
// HKLM, which stands in for the hive's root while the sandbox lives.
std::vector<std::pair<std::string, std::string>> SandboxVariables(const Sandbox& sandbox) {
    const std::string key = "SOFTWARE\\Korvane Crypt Tests\\" +
                            std::filesystem::path(sandbox.Root()).filename().string();
    return {{"KORVANE_REGISTRY", key},
            {"KORVANE_PIPE_DIR", sandbox.PipeDir()},
            {"TMP", sandbox.Path("tmp")},
            {"TEMP", sandbox.Path("tmp")}};
}

void ReleaseSandbox(const Sandbox& sandbox) {
    HKEY parent = nullptr;
    // The 64-bit registry view is opened; if the parent key cannot be opened there is nothing to
    // delete.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKeys, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                      &parent) != ERROR_SUCCESS)
        return;
    // Removes the sandbox's key together with all its subkeys and values.
    RegDeleteTreeW(parent, LeafName(sandbox).c_str());
    RegCloseKey(parent);
}

}  // namespace testenv::detail

bool testenv::IsOpenHandle(platform::NativeHandle handle) {
    DWORD flags = 0;
    // GetHandleInformation succeeds only for a handle that is open in this process.
    return GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)),
                                &flags) != FALSE;
}

void testenv::MessageBoxesToStandardError() {
    platform::SetMessageBoxHandler(
        [](const std::string& text, const std::string& caption, platform::MessageKind kind) {
            std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
            std::fflush(stderr);
            // Questions are answered No and every other kind Ok, so no test waits on a dialog.
            return kind == platform::MessageKind::Question ? platform::MessageAnswer::No
                                                           : platform::MessageAnswer::Ok;
        });
}
