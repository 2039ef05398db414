#pragma once
// Where the product's settings live in the registry, and the values the
// program reads and writes.
#include <cstdint>
#include <optional>
#include <string>

namespace support {

extern const char* const kFixedProductKey;  // "SOFTWARE\\Korvane Antivirus"

// Trims the "KrvaneRegPath" text; blanks only (or empty) select the fixed key.
std::string ConfiguredProductKey(const std::string& krvaneRegPath);

// "AppFolder" under the fixed key. False only when the key cannot be opened;
// `folder` is replaced only when the value is present and non-empty.
bool ReadAppFolder(std::string& folder);
// "dwLoggingLevel" under the fixed key; 0 when missing or unreadable.
std::uint32_t ReadLoggingLevel();
// "dwCrKeepOrg" under `key`: nullopt when key or value cannot be read;
// otherwise true exactly when the value is 1.
std::optional<bool> ReadKeepOriginal(const std::string& key);
// "DataEncVersion" under `key` (at most 1024 bytes); nullopt when missing.
std::optional<std::string> ReadDataEncVersion(const std::string& key);
// "AppVersion" under `key` (at most 1024 bytes); nullopt when missing.
std::optional<std::string> ReadAppVersion(const std::string& key);

}  // namespace support

class CKRVANERegWrapper {
  public:
    // Writes a REG_DWORD, creating the key when missing. 0 on success, 1 when
    // no key could be obtained, otherwise the system's error code.
    static int SetRegistryValueData(const std::string& keyPath, const std::string& valueName,
                                    std::uint32_t value);
};
