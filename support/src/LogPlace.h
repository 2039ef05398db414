#pragma once
// Where the log may be written: the system's part of the log's rules (the
// rest is in Log.cpp).
#include <string>

namespace support::detail {

// Whether this user's entries can reach the program's log `file` in the
// folder `logFolder` of `programFolder`: the file, when it is there, must be a
// regular file they may write (the log never writes through a link or into a
// FIFO); otherwise its folder, or the program folder that folder would be
// made in, must let them create it.
bool ProgramLogWritable(const std::string& programFolder, const std::string& logFolder,
                        const std::string& file);

// Makes the user's own log folder private: missing levels are created only
// for the user, and the last one must be a folder (not a link) of this user,
// closed to everyone else. False when it cannot be had.
bool PrepareUserLogFolder(const std::string& folder);

}  // namespace support::detail
