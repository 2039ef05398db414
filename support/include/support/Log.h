#pragma once
// The one log function. Entries go to <program folder>/Log/KRVANECRYPTUTILITY.LOG
// (or, for a user who cannot write it, to their own log: ChooseLogPath) as
// "[MM/DD/YY HH:MM:SS] [KRVANECRYPTUTI] message\r\n". A null message or
// argument means "absent". A message without arguments is written literally;
// with only the second argument, that argument fills the first %s.
#include <cstdint>
#include <string>

void WriteLog(const char* message, const char* firstArgument = nullptr,
              const char* secondArgument = nullptr, std::uint32_t level = 2);

inline void WriteLog(const std::string& message, std::uint32_t level = 2) {
    WriteLog(message.c_str(), nullptr, nullptr, level);
}

namespace support {

// Separator line of the operation report: 74 '='.
extern const char* const kLogSeparator;

// The log file's full path (computed like WriteLog does); empty when the
// program folder cannot be told.
std::string LogFilePath();
// The log this process's entries go to for the program in `programFolder`:
// <programFolder>/Log/KRVANECRYPTUTILITY.LOG when this user can write it (or
// create it), else the user's own log (UserLogPath) when there is one. The
// same rule serves the program, which writes the log, and the job owner,
// which reads what the program wrote. Empty for an empty folder.
std::string ChooseLogPath(const std::string& programFolder);
// A user's own log, for a user who cannot write the program's:
// $XDG_STATE_HOME/korvane/KRVANECRYPTUTILITY.LOG, else
// ~/.local/state/korvane/KRVANECRYPTUTILITY.LOG (folder 0700, file 0600).
// Empty for root, who always writes the program's log, and without a home.
std::string UserLogPath();

// Tests only: forget the cached level and path so the next entry reads them again.
void ResetLogCacheForTests();

}  // namespace support
