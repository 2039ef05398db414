#pragma once
// Why a call on a file failed, kept as a value where it fails: what was being
// done, to which file, and the system's or the library's own words. Read
// later, errno would long since describe some other call.
#include <string>

namespace platform {

struct Failure {
    std::string operation;  // "writing", "opening", "renaming", ...
    std::string path;
    int error = 0;     // errno; 0 when `text` says why
    std::string text;  // a library's words, used when error is 0

    // The system's text for `error` ("No space left on device"), else `text`.
    std::string Reason() const;
    // "<reason> while <operation> <path>".
    std::string Sentence() const;
    // The log's form: "### " + Sentence().
    std::string LogLine() const;
};

Failure SystemFailure(std::string operation, std::string path, int error);
Failure LibraryFailure(std::string operation, std::string path, std::string text);

}  // namespace platform
