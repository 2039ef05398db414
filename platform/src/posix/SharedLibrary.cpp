/*
 * Owns one handle from dlopen as a move-only object: Load opens a library with every symbol bound
 * at once and kept out of the global namespace, Symbol looks names up in it, and the destructor or
 * a move assignment gives the handle back with dlclose. ExecutableFolder reads the running
 * program's folder from /proc/self/exe.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <utility>

namespace platform {

SharedLibrary SharedLibrary::Load(const std::string& path, std::string* error) {
    SharedLibrary library;
    // Any earlier message is cleared first, so the text read after a failed dlopen belongs to this
    // call.
    dlerror();
    library.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle_ && error) {
        const char* text = dlerror();
        *error = text ? text : "unknown error";
    }
    return library;
}

SharedLibrary::~SharedLibrary() {
    if (handle_)
        dlclose(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_)
            dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* SharedLibrary::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    // One byte is held back from readlink, which writes no terminator; the length n alone bounds
    // the text.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    std::string file(buf, static_cast<std::size_t>(n));
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace platform
