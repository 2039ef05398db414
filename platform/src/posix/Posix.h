#pragma once
// Inside the POSIX platform layer only: descriptors and errno values as the
// layer's own handle and error types carry them.
#include <string>
#include <utility>

#include "platform/Failure.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

namespace platform {

inline int Fd(NativeHandle handle) {
    return static_cast<int>(handle);
}

inline NativeHandle Native(int fd) {
    return fd < 0 ? NativeHandle::Invalid : static_cast<NativeHandle>(fd);
}

inline SystemError Errno(int error) {
    return SystemError(error);
}

inline Failure SystemFailure(std::string operation, std::string path, int error) {
    return SystemFailure(std::move(operation), std::move(path), SystemError(error));
}

}  // namespace platform
