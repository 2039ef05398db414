#pragma once
// A shared library loaded at run time (the windows module); unloaded with
// the object.
#include <string>

namespace platform {

class SharedLibrary {
  public:
    // All symbols resolved at once, so a broken library fails here and not
    // part-way through a call. *error (when given) says why it failed.
    static SharedLibrary Load(const std::string& path, std::string* error = nullptr);

    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    // Keeps the library mapped for the rest of the process (code from it may
    // still run in static destructors).
    void Keep() { handle_ = nullptr; }

  private:
    void* handle_ = nullptr;
};

// The folder of the running executable file itself (never redirected by
// KORVANE_PROGRAM_DIR: code is loaded only from beside the binary).
std::string ExecutableFolder();

}  // namespace platform
