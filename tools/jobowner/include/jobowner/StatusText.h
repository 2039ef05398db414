#pragma once
// Names and readable lines for the status records a silent job sends.
#include <optional>
#include <string>
#include <string_view>

namespace jobowner {

// Status codes of a silent job.
enum StatusCode : int {
    kStatusFailed = 6,
    kStatusEncrypted = 7,
    kStatusDecrypted = 8,
    kStatusAlreadyEncrypted = 9,
    kStatusJobEnded = 11,
    kStatusNotContainer = 12,
    kStatusWrongPassword = 13,
    kStatusEncryptProgress = 14,
    kStatusDecryptProgress = 15,
    kStatusItem = 16,
    kStatusCancelled = 17,
    kStatusSaveAs = 18,
    kStatusItemCount = 19,
    kStatusTooLarge = 20,
    kStatusNotFound = 21,
    kStatusVersionDiffers = 22,
    kStatusFinalising = 23,
    kStatusFinalised = 24,
    kStatusDecryptBegins = 25,
    kStatusIntegrityMismatch = 26,
    kStatusIntegrityNotRestored = 27,
    kStatusProtectedFolder = 28,
    kStatusAccessDenied = 29,
    kStatusEmptyFile = 30,
    kStatusDiskSpace = 31,
    kStatusOlderFormat = 32,
};

// The short name of a known code ("item", "encrypted", ...); nullopt otherwise.
std::optional<std::string_view> StatusName(int code);
// The name, or "status N" for a code without one.
std::string StatusLabel(int code);

// Control characters shown as escapes (\n, \t, \x1b), so a file name cannot
// move the cursor or recolour the terminal.
std::string PrintableText(std::string_view text);

// One readable line without the newline, e.g. "[16] item: /a/b.txt",
// "[14] encrypting 42%", "[11] job ended (ok)".
std::string DescribeStatus(int code, int value, std::string_view text);

// The number at the end of a status 19 text ("Total files 3" -> 3).
std::optional<long> TrailingNumber(std::string_view text);

}  // namespace jobowner
