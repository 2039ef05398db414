/*
 * A Sandbox creates a fresh root with program, pipe and tmp folders and points environment
 * variables at them. On destruction it restores each variable and removes the root. Old values are
 * saved with a leading "=" when the variable was set and as an empty string when it was unset, so
 * an empty value and an absent variable stay distinct. The file helpers read and write whole files
 * in binary.
 */
#include "TestEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "TestEnvSystem.h"
#include "platform/Env.h"

namespace fs = std::filesystem;

namespace testenv {

std::string BinDir() {
    const char* v = std::getenv("KORVANE_BIN_DIR");
    // An environment value overrides the compile-time default.
    return v ? v : KORVANE_DEFAULT_BIN_DIR;
}

std::string SourceDir() {
    const char* v = std::getenv("KORVANE_SOURCE_DIR");
    return v ? v : KORVANE_DEFAULT_SOURCE_DIR;
}

Sandbox::Sandbox(bool withSettings) {
    root_ = detail::MakeSandboxRoot();
    fs::create_directories(ProgramDir());
    fs::create_directories(PipeDir());
    fs::create_directories(root_ + "/tmp");
    std::vector<std::pair<std::string, std::string>> vars = detail::SandboxVariables(*this);
    // KORVANE_PROGRAM_DIR is placed first, before the system's own variables.
    vars.emplace(vars.begin(), "KORVANE_PROGRAM_DIR", ProgramDir());
    for (const auto& [name, value] : vars) {
        // All old values are saved in a first pass before any is set. A variable set to "" is
        // saved as "=" and restored to "", while an unset one is saved as "" and unset again.
        const auto old = platform::FindEnv(name.c_str());
        savedEnv_.emplace_back(name, old ? "=" + *old : std::string());
    }
    for (const auto& [name, value] : vars)
        platform::SetEnv(name.c_str(), value);
    if (withSettings) {
        fs::copy(BinDir() + "/KRVSETTINGS", ProgramDir() + "/KRVSETTINGS",
                 fs::copy_options::recursive);
    }
}

Sandbox::~Sandbox() {
    for (auto& [name, value] : savedEnv_) {
        // The "=" prefix is stripped off by substr(1) when restoring.
        if (value.empty())
            platform::UnsetEnv(name.c_str());
        else
            platform::SetEnv(name.c_str(), value.substr(1));
    }
    detail::ReleaseSandbox(*this);
    std::error_code ec;
    // Read-only files and folders left by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Errors are swallowed through ec; a root that cannot be removed is left behind.
    fs::remove_all(root_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    // The same size and seed always give the same bytes; each byte is the low 8 bits of one 32-bit
    // mt19937 output.
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(gen());
    return out;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status makes a dangling symbolic link count as existing; an error gives false.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string LiteralPattern(const std::string& text) {
    std::string pattern;
    // Each regex metacharacter gets a backslash before it, so "a.b(1)" becomes "a\.b\(1\)".
    for (const char c : text) {
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos)
            pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern;
}

}  // namespace testenv
