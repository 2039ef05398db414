#pragma once
// The words every side of a job shares: the status codes that travel on the
// status pipe, the operation and original-file numbers, and the job's limits.
// Start-up, the operations, the pipe link and korvane-job all take them from
// here, so a number on the wire has one meaning and one name.
#include <cstddef>

namespace support {

// The states and outcomes an item or a job reports (first number of a status
// record). The numbers travel on the status pipe and must not change.
enum class StatusCode : int {
    ItemFailed = 6,
    Encrypted = 7,
    Decrypted = 8,
    AlreadyEncrypted = 9,
    JobEnded = 11,  // value 1: the job ran to its end; 0: a silent start failed
    NotContainer = 12,
    PasswordMismatch = 13,
    EncryptProgress = 14,
    DecryptProgress = 15,
    ItemStarted = 16,
    Cancelled = 17,
    SaveAsRequest = 18,
    ItemCount = 19,
    SizeLimit = 20,
    PathMissing = 21,
    VersionMismatch = 22,
    Finalizing = 23,
    Finalized = 24,
    DecryptBegins = 25,
    ModifiedExternally = 26,
    RebootRequired = 27,
    ReservedFolder = 28,  // the job ends without status 11
    AccessDenied = 29,
    SizeZero = 30,
    LowDiskSpace = 31,  // the job ends without status 11
    OldFormat = 32,
};

constexpr int ToInt(StatusCode code) {
    return static_cast<int>(code);
}

// Operation types of a job (job state, silent command line).
inline constexpr int kOperationDecrypt = 0;
inline constexpr int kOperationEncrypt = 1;

// Operation numbers of an open-path request and of the interactive preset.
inline constexpr int kRequestEncrypt = 1;
inline constexpr int kRequestDecrypt = 2;

// Silent-mode choice for the original after encryption.
inline constexpr int kOriginalActionNotGiven = 0;
inline constexpr int kOriginalActionKeep = 3;
inline constexpr int kOriginalActionDelete = 4;

// The single-instance lock every copy of the program takes (a lock file of
// this name in the pipe folder); a job owner waits while it is held.
inline constexpr char kInstanceMutexName[] = "{13520CD5-0250-4778-9E66-7518AF054650}";

// A job holds this many paths; a password this many UTF-16 units.
inline constexpr std::size_t kMaxJobPaths = 7;
inline constexpr std::size_t kMaxPasswordUnits = 32;

}  // namespace support
