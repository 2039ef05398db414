#pragma once
// Hermetic test sandbox: a fresh folder per test with its own program folder,
// registry file, pipe folder and temporary folder, all pointed at through the
// environment variables the platform layer reads.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace testenv {

class Sandbox {
  public:
    // withSettings: copy KRVSETTINGS from the build tree into the program folder.
    explicit Sandbox(bool withSettings = true);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Root() const { return root_; }
    std::string ProgramDir() const { return root_ + "/program"; }
    std::string PipeDir() const { return root_ + "/pipes"; }
    std::string RegistryPath() const { return root_ + "/registry.db"; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  private:
    std::string root_;
    std::vector<std::pair<std::string, std::string>> savedEnv_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);
// Whether the handle still names an open file of this process.
bool IsOpenHandle(platform::NativeHandle handle);
// What a message box says reaches standard error as "[caption] text", so a
// death test sees what a dying process said: the system's own box does so on
// POSIX systems; on Windows, where it is a window, a handler does it instead.
void MessageBoxesToStandardError();
// A regular expression that matches just `text` (a path in a death test's
// expected message).
std::string LiteralPattern(const std::string& text);
// Build-tree locations (set by CTest; fall back to the compile-time values).
std::string BinDir();
std::string SourceDir();

}  // namespace testenv
