#include "TestEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;

namespace testenv {

namespace {
const char* const kVars[] = {"KORVANE_PROGRAM_DIR", "KORVANE_REGISTRY", "KORVANE_PIPE_DIR",
                             "TMPDIR", "KORVANE_USER_REGISTRY"};
}

std::string BinDir() {
    const char* v = std::getenv("KORVANE_BIN_DIR");
    return v ? v : KORVANE_DEFAULT_BIN_DIR;
}

std::string SourceDir() {
    const char* v = std::getenv("KORVANE_SOURCE_DIR");
    return v ? v : KORVANE_DEFAULT_SOURCE_DIR;
}

Sandbox::Sandbox(bool withSettings) {
    std::string base = fs::temp_directory_path().string() + "/korvane-test-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = buf.data();
    fs::create_directories(ProgramDir());
    fs::create_directories(PipeDir());
    fs::create_directories(root_ + "/tmp");
    for (const char* name : kVars) {
        const char* old = std::getenv(name);
        savedEnv_.emplace_back(name, old ? std::string("=") + old : std::string());
    }
    setenv("KORVANE_PROGRAM_DIR", ProgramDir().c_str(), 1);
    setenv("KORVANE_REGISTRY", RegistryPath().c_str(), 1);
    setenv("KORVANE_USER_REGISTRY", (root_ + "/user-registry.db").c_str(), 1);
    setenv("KORVANE_PIPE_DIR", PipeDir().c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    if (withSettings) {
        fs::copy(BinDir() + "/KRVSETTINGS", ProgramDir() + "/KRVSETTINGS",
                 fs::copy_options::recursive);
    }
}

Sandbox::~Sandbox() {
    for (auto& [name, value] : savedEnv_) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str() + 1, 1);
    }
    std::error_code ec;
    // Read-only files and folders left by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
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
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace testenv
