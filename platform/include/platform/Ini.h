#pragma once
// INI files with the rules of the Windows profile-string functions: section
// and key names compared without regard to case, the first match wins,
// blanks around '=' trimmed, one pair of enclosing quotes removed, values cut
// to the caller's buffer (bufferUnits - 1 UTF-16 units). Files are UTF-8.
#include <cstddef>
#include <optional>
#include <string>

namespace platform::ini {

std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& defaultValue, std::size_t bufferUnits);

// The file's text as the lookups see it (a UTF-8 byte order mark taken off);
// nullopt when it cannot be read.
std::optional<std::string> ReadText(const std::string& path);

// GetString on text already read.
std::string GetStringFrom(const std::string& text, const std::string& section,
                          const std::string& key, const std::string& defaultValue,
                          std::size_t bufferUnits);

// Leading decimal digits (an optional sign first); a value that does not
// begin with one reads as 0; a missing key gives defaultValue.
int GetInt(const std::string& path, const std::string& section, const std::string& key,
           int defaultValue);

// Rewrites the first matching "key=value" line in its own form (no blanks),
// or appends the key to the section, or appends the section. Creates the
// file when missing. False when the file cannot be written.
// The text with WriteString's change made to it, for a caller that writes
// the file itself (for example, to replace it in one step).
std::string WithString(const std::string& text, const std::string& section, const std::string& key,
                       const std::string& value);

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

}  // namespace platform::ini
