/*
 * Reads the product's registry values, AppFolder and dwLoggingLevel from the fixed key and the
 * rest from a key the caller names, and writes DWORD values. Missing values come back as nullopt,
 * 0 or an unchanged output instead of an error.
 */
#include "support/Settings.h"

#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace support {

const char* const kFixedProductKey = "SOFTWARE\\Korvane Antivirus";

std::string ConfiguredProductKey(const std::string& krvaneRegPath) {
    const std::string trimmed = platform::Trim(krvaneRegPath);
    // For example "  " gives the fixed key, and " SOFTWARE\X " gives "SOFTWARE\X".
    return trimmed.empty() ? std::string(kFixedProductKey) : trimmed;
}

bool ReadAppFolder(std::string& folder) {
    if (!platform::reg::KeyExists(kFixedProductKey))
        return false;
    // 255 characters plus the terminator, as UTF-16 bytes.
    auto value = platform::reg::QueryString(kFixedProductKey, "AppFolder", 256 * 2);
    if (value && !value->empty())
        folder = *value;
    return true;
}

std::uint32_t ReadLoggingLevel() {
    return platform::reg::QueryDword(kFixedProductKey, "dwLoggingLevel").value_or(0);
}

std::optional<bool> ReadKeepOriginal(const std::string& key) {
    auto value = platform::reg::QueryDword(key, "dwCrKeepOrg");
    if (!value)
        return std::nullopt;
    // Any other number, such as 0 or 2, reads as false.
    return *value == 1;
}

std::optional<std::string> ReadDataEncVersion(const std::string& key) {
    return platform::reg::QueryString(key, "DataEncVersion", 1024);
}

std::optional<std::string> ReadAppVersion(const std::string& key) {
    return platform::reg::QueryString(key, "AppVersion", 1024);
}

}  // namespace support

int CKRVANERegWrapper::SetRegistryValueData(const std::string& keyPath,
                                            const std::string& valueName, std::uint32_t value) {
    // The last lambda's 1 answers a trapped fault, so callers see it as they would a key that
    // could not be created.
    return support::RunLogged(
        support::Trap::Faults, {"### Exception in CKRVANERegWrapper::SetRegistryValueData"},
        [&] {
            KORVANE_FAULT_POINT("SetRegistryValueData");
            // Any CreateKey failure becomes 1 and its own code is dropped; SetDword's result is
            // passed on unchanged.
            if (platform::reg::CreateKey(keyPath) != platform::reg::kOk)
                return 1;
            return platform::reg::SetDword(keyPath, valueName, value);
        },
        [] { return 1; });
}
