#pragma once
// A container checked as far as its decryption goes, with nothing written:
// the header, the format version, the password, the data area's size, the
// stored name's rules and (with a sink) the whole data area decrypted in
// order, by the same steps DecryptFile takes. And the plain data area of a
// container whose header passed, read at any offset: CBC needs only the
// block in front of the one wanted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Cipher.h"
#include "engine/Crypter.h"
#include "platform/Failure.h"
#include "platform/File.h"

namespace engine {

// Why a stored name is, or is not, restored. The one rule for decryption and
// for checks.
enum class StoredNameRule {
    Accepted,
    TooLong,         // no terminator within its 520 units
    NotExact,        // would not come back from UTF-16 byte for byte
    LeavesFolder,    // empty, ".", "..", holding a separator or NUL (on Windows also a
                     // drive or a stream)
    NoRestoredName,  // nothing left once ".tmp" is taken off
    Hidden,          // a hidden file, from a container neither hidden nor named for it
    NotPlainName,    // Windows: a device name, or a name the system would cut at its end
};

// The rule for `wideName` (nullopt: no terminator) in a container at
// `containerPath`; *name receives the name as UTF-8 when it has an end.
StoredNameRule JudgeStoredName(const std::optional<std::u16string>& wideName,
                               const std::string& containerPath, std::string* name);
// The rule in words ("it would restore a hidden file ..."); empty for Accepted.
std::string StoredNameRuleText(StoredNameRule rule);

// The version a container was written with, from the plain header bytes
// (offset 1195): readable without the password. nullopt when the file is too
// short to hold it or cannot be read.
std::optional<FormatVersion> ReadContainerVersion(platform::File& container);
// "%hu.%hu" of a version.
std::string FormatVersionText(FormatVersion version);
// The version in force: "DataEncVersion" under `productKey`, read as
// GetDataEncVersionSEH reads it, else `fallback`. Logs nothing: a job owner
// takes it once for all the containers it checks.
FormatVersion ConfiguredFormatVersion(const std::string& productKey,
                                      FormatVersion fallback = kInitialFormatVersion);

// The plain form of a container's data area, decrypted where it is read.
class PlainDataArea {
  public:
    // `headerChain`: the header's last ciphertext block, the chaining value of
    // the data area's first block. The container and the schedule must
    // outlive this object.
    PlainDataArea(platform::File& container, const AesSchedule& schedule,
                  const AesBlock& headerChain, std::uint64_t dataSize);

    std::uint64_t Size() const { return dataSize_; }
    // `size` plain bytes from `offset`; false when they lie beyond the data
    // area or the container cannot be read (ReadError() then says why).
    bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size);
    // The decrypted file's size: the bytes before the end marker, which lies
    // within the data area's final 20 bytes. nullopt when no marker lies
    // there or the tail cannot be read.
    std::optional<std::uint64_t> FileSize();
    // Why a read failed; none when none failed.
    platform::SystemError ReadError() const { return readError_; }

  private:
    bool Decrypt(std::uint64_t firstBlock, std::uint64_t blocks);

    platform::File& container_;
    const AesSchedule& schedule_;
    AesBlock headerChain_;
    std::uint64_t dataSize_;
    // The blocks decrypted last, so a reader's small steps cost one pass.
    std::vector<std::uint8_t> window_;
    std::uint64_t windowFirst_ = 0;  // block index of window_[0]
    std::uint64_t windowBlocks_ = 0;
    std::optional<std::optional<std::uint64_t>> fileSize_;
    platform::SystemError readError_;
};

// Takes a checked container's decrypted bytes in order, as decryption would
// write them to the decrypted file.
class PlainSink {
  public:
    virtual ~PlainSink() = default;
    // Before any byte: `area` reads the plain data area at random (the
    // structure at the end of an archive, say); `storedName` is the name the
    // decrypted file would get. False: the data area is not decrypted in
    // order, and the check ends with the header's outcome.
    virtual bool Begin(PlainDataArea& area, const std::string& storedName) {
        (void)area;
        (void)storedName;
        return true;
    }
    // False stops the decryption as a failed write does.
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    // After the last byte.
    virtual bool End() { return true; }
};

// What a check of one container came to.
struct ContainerCheck {
    // What DecryptFile would give: kDecryptOk when it would restore the file.
    int code = kDecryptOk;
    // The version in the container's header (0 when the header is not whole).
    FormatVersion version = 0;
    bool passwordMatched = false;
    // Known once the password matched.
    std::string storedName;
    StoredNameRule nameRule = StoredNameRule::Accepted;
    std::uint64_t dataAreaSize = 0;
    // The decrypted file's size, once the data area's end was found.
    std::optional<std::uint64_t> fileSize;
    // Why, when code is not kDecryptOk.
    std::optional<platform::Failure> failure;
};

}  // namespace engine
