#pragma once
// What a crash dump holds: the system's part of the dump writer (the names,
// the folder and the housekeeping are in CrashDump.cpp). On POSIX systems a
// text dump (docs/ARCHITECTURE.md, "Dump format"); on Windows a minidump
// that carries the same text summary as its comment.
#include <optional>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Guard.h"

namespace support::detail {

// Writes the dump of `fault` into `file` (new and empty). Nullopt when it was
// written; otherwise the system's error number for the log line.
std::optional<long> WriteDumpContent(platform::File& file, const platform::FaultRecord& fault,
                                     const platform::LocalTime& now);

}  // namespace support::detail
