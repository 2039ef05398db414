#pragma once
// The small process-wide application context: start-up's mode and what the
// windows keep between jobs. A job's own values (its paths, its password)
// travel in its request, never through here.
#include <array>
#include <atomic>
#include <string>

#include "support/JobVocabulary.h"
#include "support/LangManager.h"

namespace support {

struct AppContext {
    std::atomic<bool> silentMode{false};
    std::atomic<bool> keepOriginal{false};
    std::atomic<bool> shellStart{false};
    std::string configuredProductKey;  // Settings: ConfiguredProductKey()
    CKorvaneLangManager langManager{true};
};

AppContext& App();

// The configured product key, falling back to the fixed key when start-up has
// not computed it yet.
std::string ProductKey();

}  // namespace support

namespace support {
// Held by a job for its whole run: its texts are read from the files once.
CKorvaneLangManager::JobTexts HoldJobTexts();
}  // namespace support

// Empty in silent mode, otherwise the language text.
std::string GetAppString(const std::string& key);
// The language text (works in silent mode too).
std::string GetString(const std::string& key);
