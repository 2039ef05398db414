#pragma once
// Why a call of the system failed, as the system said it: its own error
// number (errno on POSIX systems, a Windows error code on Windows) kept as a
// value with its meaning. Code above the platform layer asks what kind of
// failure it was and for the system's words, never for the number itself.
#include <string>

namespace platform {

enum class ErrorKind {
    None,          // no failure
    NotFound,      // no such file or folder
    Exists,        // the name is taken
    AccessDenied,  // not permitted
    NoSpace,       // the volume is full
    Io,            // the device failed
    Invalid,       // not the kind of file asked for, or a name that cannot be used
    Link,          // a link (a reparse point on Windows) where none may be followed
    IsFolder,      // a folder where a file was asked for
    NotFolder,     // a file where a folder was asked for
    Stale,         // no longer the file it was
    Closed,        // nothing is open
    Refused,       // nobody serves that name
    Other,
};

class SystemError {
  public:
    SystemError() = default;
    // The system's own number, as the platform layer's sources receive it.
    explicit SystemError(long code) : code_(code) {}
    // An error of this kind in the system's own numbering: the layer's own
    // refusals and the faults tests inject.
    static SystemError Of(ErrorKind kind);

    ErrorKind Kind() const;
    bool Is(ErrorKind kind) const { return Kind() == kind; }
    explicit operator bool() const { return code_ != 0; }
    // The system's words ("No space left on device"); empty when none.
    std::string Text() const;
    // The number itself, for a log line that shows it.
    long Code() const { return code_; }
    bool operator==(const SystemError&) const = default;

  private:
    long code_ = 0;
};

}  // namespace platform
