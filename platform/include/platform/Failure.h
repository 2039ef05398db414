#pragma once
// Why a call on a file failed, kept as a value where it fails: what was being
// done, to which file, and the system's or the library's own words. Read
// later, the system's last error would long since describe some other call.
#include <string>

#include "platform/SystemError.h"

namespace platform {

struct Failure {
    std::string operation;  // "writing", "opening", "renaming", ...
    std::string path;
    SystemError error;  // none when `text` says why
    std::string text;   // a library's words, used when there is no system error

    // The system's text for `error` ("No space left on device"), else `text`.
    std::string Reason() const;
    // "<reason> while <operation> <path>".
    std::string Sentence() const;
    // The log's form: "### " + Sentence().
    std::string LogLine() const;
};

Failure SystemFailure(std::string operation, std::string path, SystemError error);
Failure SystemFailure(std::string operation, std::string path, ErrorKind kind);
Failure LibraryFailure(std::string operation, std::string path, std::string text);

}  // namespace platform
