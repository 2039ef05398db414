#pragma once
// The one log function. Entries go to <program folder>/Log/KRVANECRYPTUTILITY.LOG
// as "[MM/DD/YY HH:MM:SS] [KRVANECRYPTUTI] message\r\n". A null message or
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

// Tests only: forget the cached level and path so the next entry reads them again.
void ResetLogCacheForTests();

}  // namespace support
