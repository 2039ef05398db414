#pragma once
// The machine-wide settings: HKEY_LOCAL_MACHINE. Key paths as on Windows
// ("SOFTWARE\\Korvane Antivirus", backslashes), key and value names
// case-insensitive, value types REG_SZ and REG_DWORD with their Windows bytes
// (UTF-16LE with terminator, 4 bytes little-endian).
//
// On Windows it is the registry itself, always its 64-bit view. Tests point
// KORVANE_REGISTRY at a key under HKLM (for example "SOFTWARE\\Korvane Crypt
// Tests\\<sandbox>"), which then stands in for the hive's root. A user
// without the right to write HKLM is refused (kErrorAccessDenied), as the
// system refuses a 64-bit program; UserStorePath is empty there.
//
// Elsewhere it is a stand-in: one SQLite file ($KORVANE_REGISTRY, else
// /var/lib/korvane/registry.db). A missing file reads as an empty registry;
// an unreadable or corrupt one reads as empty and is reported through the
// diagnostic sink. A user who cannot write the machine store (anyone but root
// on an installed system) gets a store of their own, like the per-user
// virtual store Windows gives programs that write the machine hive without
// the right to: $KORVANE_USER_REGISTRY, else
// $XDG_CONFIG_HOME/korvane/registry.db, else ~/.config/korvane/registry.db.
// Their writes go there; reads look there first, then in the machine store.
// Root never has one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::reg {

// REG_SZ and REG_DWORD; on Windows a value of another type read from the
// registry keeps its own REG_ number.
enum class ValueType : int { String = 1, Dword = 4 };

// Result codes of writes: the Windows error numbers the callers log (on
// Windows any other the system gives, too).
constexpr int kOk = 0;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;

struct RawValue {
    ValueType type = ValueType::String;
    std::vector<std::uint8_t> data;
};

std::string StorePath();      // the machine store, as the user should see it named
std::string UserStorePath();  // empty for root, without a home folder, and on Windows

bool KeyExists(const std::string& key);
std::optional<RawValue> QueryRaw(const std::string& key, const std::string& name);
// A value of at most four bytes is a number (whatever its type); longer ones
// are unreadable.
std::optional<std::uint32_t> QueryDword(const std::string& key, const std::string& name);
// The value's bytes as UTF-16LE up to the first zero unit; unreadable when
// the data is longer than maxBytes (the caller's buffer).
std::optional<std::string> QueryString(const std::string& key, const std::string& name,
                                       std::size_t maxBytes);

int CreateKey(const std::string& key);  // creates missing parents too
int SetDword(const std::string& key, const std::string& name, std::uint32_t value);
int SetString(const std::string& key, const std::string& name, const std::string& value);
int DeleteValue(const std::string& key, const std::string& name);
int DeleteKey(const std::string& key);  // with its sub-keys and values

struct NamedValue {
    std::string name;
    RawValue value;
};
std::vector<NamedValue> ListValues(const std::string& key);
std::vector<std::string> ListSubKeys(const std::string& key);

}  // namespace platform::reg
