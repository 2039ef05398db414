#pragma once
// The 4-byte integrity trailer of a container (the checksum of every byte in
// front of it) and the failed-integrity record FAILDINTIGRITYINFO.INI.
//
// A verified container keeps its trailer: VerifyAndRemoveCheckSum only checks
// it and tells the crypter to stop its next DecryptFile of that container
// before the trailer, so a decryption cut short at any moment leaves a
// container that still verifies.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/File.h"

class CKorvaneCrypter;
namespace platform {
class File;
}

namespace engine {

// VerifyAndRemoveCheckSum results.
constexpr int kVerifyOk = 0;
constexpr int kVerifyCannotOpen = 1;
constexpr int kVerifyEmpty = 2;
constexpr int kVerifyMismatch = 3;             // container unchanged on disk
constexpr int kVerifyMismatchNotRestored = 4;  // kept for callers; no longer produced

constexpr char kIntegrityRecordFile[] = "FAILDINTIGRITYINFO.INI";
constexpr char kIntegrityRecordSection[] = "FILEINFO";
constexpr char kIntegrityRecordCount[] = "COUNT";

// The checksum below, kept over bytes as they are written in order.
class RunningChecksum {
  public:
    void Add(const std::uint8_t* data, std::size_t size);
    std::uint32_t Value() const;
    std::uint64_t Length() const { return length_; }

  private:
    std::uint64_t sum_ = 0;
    std::uint64_t length_ = 0;
};

// A container as its writer left it: which file, how long, and the checksum
// of those bytes, so sealing it needs no second pass over it.
struct WrittenContainer {
    platform::FileIdentity identity;
    std::uint64_t length = 0;
    std::uint32_t checksum = 0;
};

// Image checksum of the whole file: 16-bit little-endian words (an odd last
// byte is a word with a zero high byte) summed with end-around carry, plus the
// length. 0 when the file cannot be read.
std::uint32_t ComputeFileCheckSum(const std::string& path);

// Appends the checksum of the container as it is. 0 when sealed; 1 when it
// cannot be opened, read or written (a failed write is taken back). By name
// the container is never reached through a symbolic link; the descriptor
// form works on the file the caller holds.
int WriteCheckSumTrailer(const std::string& containerPath);
int WriteCheckSumTrailer(platform::File& container);
// The same, taking the checksum from `written` when the descriptor is still
// that file at that length (computed afresh otherwise). On failure *why (when
// given) says which call failed, naming the container `path`.
int WriteCheckSumTrailer(platform::File& container, const std::optional<WrittenContainer>& written,
                         platform::Failure* why = nullptr, const std::string& path = std::string());

// Appends `value` as the trailer: 0, 1 (cannot be opened) or 2 (not written
// completely; the container is left as it was).
int AddCheckSum(const std::string& containerPath, std::uint32_t value);

// What a container's trailer says, read through the descriptor the caller
// holds (opened for reading; nothing is written): `code` is one of the
// VerifyAndRemoveCheckSum results, `stored` the trailer's value when it could
// be read, `identity` the file that was checked.
struct TrailerCheck {
    int code = kVerifyCannotOpen;
    std::optional<std::uint32_t> stored;
    std::uint64_t size = 0;  // of the whole container, trailer included
    platform::FileIdentity identity;
};
TrailerCheck CheckTrailer(platform::File& container);

// 0: the trailer matches (trailerChecksum holds it; the crypter's next
// DecryptFile of this path stops before it); 1: cannot be opened for reading
// (or read); 2: empty; 3: no match (trailerChecksum holds the last four
// bytes; the container is untouched).
int VerifyAndRemoveCheckSum(CKorvaneCrypter& crypter, const std::string& containerPath);
// The same on a container the caller holds open for reading;
// the crypter's next DecryptFile of `containerPath` must then open this file.
int VerifyAndRemoveCheckSum(CKorvaneCrypter& crypter, const std::string& containerPath,
                            platform::File& container);

// Puts the trailer back when the container lacks it: 0 when the container
// already ends with a valid trailer or `value` was appended; non-zero (the
// AddCheckSum code, or 1 when it cannot be read) on failure.
int RestoreCheckSum(const std::string& containerPath, std::uint32_t value);
// The same on the descriptor the caller kept: never appends to whatever the
// name may lead to by now.
int RestoreCheckSum(platform::File& container, std::uint32_t value);

// Appends "<n>=<path>|<checksum>,0 \r\r\n" to FAILDINTIGRITYINFO.INI beside the
// program and sets COUNT to n, creating the file with "[FILEINFO]" and
// "COUNT = 0" first. Failures are logged.
void AddFileInfoToINI(const std::string& containerPath, std::uint32_t checksum);

}  // namespace engine

using engine::AddCheckSum;
using engine::AddFileInfoToINI;
using engine::ComputeFileCheckSum;
using engine::RestoreCheckSum;
using engine::VerifyAndRemoveCheckSum;
using engine::WriteCheckSumTrailer;
