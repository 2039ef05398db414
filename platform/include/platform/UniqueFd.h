#pragma once
// The sole owner of one open file, folder, socket or lock: closed when its
// owner goes, handed on only by a move (the one place handle moves are
// written).
#include <cstdint>
#include <utility>

namespace platform {

// An open object as the system names it (a descriptor on POSIX systems, a
// HANDLE on Windows). Only the platform layer's own sources look inside.
enum class NativeHandle : std::intptr_t { Invalid = -1 };

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(NativeHandle handle) noexcept : handle_(handle) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : handle_(std::exchange(other.handle_, NativeHandle::Invalid)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, NativeHandle::Invalid);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    NativeHandle Get() const { return handle_; }
    bool IsOpen() const { return handle_ != NativeHandle::Invalid; }
    // Closes the handle held (if any) and takes `handle`; false when that
    // close failed.
    bool Reset(NativeHandle handle = NativeHandle::Invalid) noexcept {
        const NativeHandle old = std::exchange(handle_, handle);
        return old == NativeHandle::Invalid || CloseNative(old);
    }

  private:
    static bool CloseNative(NativeHandle handle) noexcept;
    NativeHandle handle_ = NativeHandle::Invalid;
};

}  // namespace platform
