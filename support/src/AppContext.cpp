/*
 * Keeps one AppContext for the process, built on the first call to App(), and serves the product
 * key and texts from it; GetAppString returns empty text in silent mode, while GetString always
 * asks the language manager.
 */
#include "support/AppContext.h"

#include "support/Settings.h"

namespace support {

AppContext& App() {
    static AppContext context;
    return context;
}

std::string ProductKey() {
    const std::string& key = App().configuredProductKey;
    return key.empty() ? std::string(kFixedProductKey) : key;
}

CKorvaneLangManager::JobTexts HoldJobTexts() {
    return CKorvaneLangManager::JobTexts(App().langManager);
}

}  // namespace support

std::string GetAppString(const std::string& key) {
    if (support::App().silentMode.load())
        return {};
    return support::App().langManager.GetString(key);
}

std::string GetString(const std::string& key) {
    return support::App().langManager.GetString(key);
}
