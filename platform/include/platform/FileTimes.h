#pragma once
// The Windows file-time triple of one directory entry. Linux keeps no settable
// creation time, so the creation time stands in as the time of the last
// write: files the program creates (crash dumps) are written once and never
// changed, so this is the moment they were made; unlike the status-change
// time it does not move when a file is made read-only, and unlike the birth
// time it exists on every file system and survives copies that keep times.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct FileTimes {
    std::int64_t creationNs = 0;  // nanoseconds since 1970 (see above)
    std::int64_t lastAccessNs = 0;
    std::int64_t lastWriteNs = 0;
    std::uint64_t size = 0;
    bool isDirectory = false;
    bool readOnly = false;  // no owner write permission
};

// Of the entry itself (a symbolic link is not followed); nullopt when it
// cannot be read.
std::optional<FileTimes> GetFileTimes(const std::string& path);

}  // namespace platform
