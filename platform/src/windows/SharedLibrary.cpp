#include "platform/SharedLibrary.h"

#include <windows.h>

#include <utility>

#include "Wide.h"

namespace platform {

namespace {
void Free(void* handle) {
    if (handle)
        FreeLibrary(static_cast<HMODULE>(handle));
}
}  // namespace

// Windows binds every import when it loads a library. The library's own
// dependencies are looked for beside it and in the system folder only, never
// in the current folder or along PATH.
SharedLibrary SharedLibrary::Load(const std::string& path, std::string* error) {
    SharedLibrary library;
    library.handle_ =
        LoadLibraryExW(windows::Wide(path).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library.handle_ && error)
        *error = windows::ErrorText(GetLastError());
    return library;
}

SharedLibrary::~SharedLibrary() {
    Free(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Free(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* SharedLibrary::Symbol(const char* name) const {
    if (!handle_)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string ExecutableFolder() {
    const std::string file = windows::RunningProgramFile();
    const auto separator = file.rfind('\\');
    return separator == std::string::npos ? std::string() : file.substr(0, separator);
}

}  // namespace platform
