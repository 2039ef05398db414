#pragma once
// The container format and the crypter that turns a file into a container and
// back. A container: "KRVANEE", the IV in plain, a 1176-byte header (first
// 1168 bytes encrypted: stored name, password, zero; last 8 in plain: zero and
// the writer's format version), then the data area (the file, the marker
// "KRVN", zero fill to a whole block) in one CBC stream with the header, then
// the 4-byte checksum trailer (Checksum.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/Checksum.h"
#include "engine/PercentFilter.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace engine {
struct CryptResources;
struct ContainerCheck;
class PlainSink;
}  // namespace engine

using FormatVersion = std::uint32_t;

namespace engine {

constexpr char kContainerMagic[] = "KRVANEE";  // 7 bytes on disk, no terminator
constexpr char kOlderContainerMagic[] = "KORVANE";
constexpr std::size_t kMagicSize = 7;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kHeaderSize = 1176;
constexpr std::size_t kHeaderEncryptedSize = 1168;  // 73 blocks
constexpr std::size_t kHeaderNameOffset = 0;
constexpr std::size_t kHeaderNameUnits = 520;  // with the terminator
constexpr std::size_t kHeaderPasswordOffset = 1040;
constexpr std::size_t kHeaderPasswordUnits = 33;  // with the terminator
constexpr std::size_t kHeaderVersionOffset = 1172;
constexpr std::size_t kDataOffset = kMagicSize + kIvSize + kHeaderSize;                  // 1199
constexpr std::size_t kVersionFileOffset = kMagicSize + kIvSize + kHeaderVersionOffset;  // 1195
constexpr std::size_t kMaxStoredNameUnits = 519;
constexpr std::size_t kMaxPasswordLength = 32;  // UTF-16 units
constexpr std::size_t kChunkSize = 8192;
constexpr char kEndMarker[] = "KRVN";
constexpr FormatVersion kInitialFormatVersion = 0x00010000;  // "1.0"
constexpr char kDataEncVersionValue[] = "DataEncVersion";

// Magic classes.
constexpr int kMagicNone = 0;     // neither magic, or fewer than 7 bytes
constexpr int kMagicCurrent = 1;  // "KRVANEE"
constexpr int kMagicOlder = 2;    // "KORVANE"
constexpr int kMagicNoFile = 3;   // no open file given

// EncryptFile results.
constexpr int kEncryptOk = 0;
constexpr int kEncryptMissingArgument = 1;  // also: password or stored name too long / unusable
constexpr int kEncryptSourceUnreadable = 2;
constexpr int kEncryptContainerFailed = 3;  // cannot create; source read fails part-way
constexpr int kEncryptWriteFailed = 4;      // magic, IV, header or data not written completely
constexpr int kEncryptNoSeparator = 5;
constexpr int kEncryptAlreadyContainer = 6;
constexpr int kEncryptCancelled = 9;

// DecryptFile results.
constexpr int kDecryptOk = 0;
constexpr int kDecryptMissingArgument = 1;  // also: password or stored name too long
constexpr int kDecryptContainerUnreadable = 2;
constexpr int kDecryptNoOutput = 4;          // no path, save-as declined, cannot create
constexpr int kDecryptReadWriteFailed = 5;   // redirect without separator, read or write fails
constexpr int kDecryptInvalidContainer = 7;  // wrong magic; damaged data area; unusable name
constexpr int kDecryptWrongPassword = 8;
constexpr int kDecryptCancelled = 9;
constexpr int kDecryptVersionMismatch = 10;

// Moves the position to 0, reads 7 bytes and classifies them; the position is
// left behind them.
int ReadContainerMagic(platform::File& file);
// Magic class of the file at `path`; 0 when it cannot be opened. Runs
// guarded: a fault while reading gives 0.
int IsFileAlreadyEncrypted(const std::string& path);
// The same for `name` in a folder the caller holds, never through a link;
// `path` names it in the log. With `opened`, the file read is handed back
// open for reading (closed when it could not be opened).
int IsFileAlreadyEncrypted(const platform::Folder& folder, const std::string& name,
                           const std::string& path, platform::File* opened = nullptr);
// The text after the last separator; nullopt when there is none.
std::optional<std::string> GetFileNamePart(const std::string& path);
// A name taken from a container may only name a file inside the folder it is
// placed in: not empty, not "." or "..", no '/', no NUL; on Windows also no
// '\', ':', drive letter or device name, and no dot or blank at its end
// (platform::JudgeEntryName).
bool IsSafeStoredName(const std::string& name);
// The container name encryption gives a file named `name`: "<B>_<E>.KRVN"
// when the name has an extension E (B: the name before its last '.'),
// "<name>.KRVN" otherwise; ".profile" gives "_profile.KRVN".
std::string ContainerNameFor(const std::string& name);
// The name a decrypted file stands for: its path with the name part's last
// extension removed; the path itself when the name has none (a '.' in a
// folder never counts).
std::string RestoredPathOf(const std::string& path);
// A stored name that would restore a hidden file (one beginning with '.') is
// accepted only from a container that is itself hidden or whose own name is
// the one encryption gives that file; any other stored name is accepted.
bool IsHiddenNameAllowed(const std::string& storedName, const std::string& containerPath);

// Where a decryption places its output: folders the caller holds, so no
// folder on their paths can be exchanged under it.
struct DecryptPlaces {
    // The container's folder: the decrypted file and the restored name lie
    // here unless an answer or `redirect` says otherwise.
    const platform::Folder* placement = nullptr;
    // Where the decrypted file goes instead (its own volume short of room);
    // nullptr: the placement (or the answer's folder).
    const platform::Folder* redirect = nullptr;
};

// What a successful decryption leaves: the decrypted file, still open for
// reading, and the folders holding it and its restored name (the restored
// name's folder is the answer's when the user or the job owner chose another
// name). Nothing of it needs to be reached by name again.
struct DecryptedFile {
    platform::File file;
    platform::Folder folder;  // holds `name`
    std::string name;
    platform::Folder restoredFolder;  // holds `restoredName`
    std::string restoredName;
};

}  // namespace engine

// Asked by DecryptFile when the restored name of `tentativePath` (which ends
// in ".tmp") is taken; returns the path to restore to instead, without
// ".tmp" (empty: declined). DecryptFile keeps it in saveAsPath.
class ExistingOutputResolver {
  public:
    virtual ~ExistingOutputResolver() = default;
    virtual std::string ResolveExistingOutput(const std::string& tentativePath) = 0;
};

class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    virtual void ShowCryptProgress(int percent) = 0;
    virtual ExistingOutputResolver* OutputResolver() { return nullptr; }
    // Called before every chunk, so a job can be held (paused) between any
    // two chunks; it cancels the file by setting the crypter's cancelRequested.
    virtual void PassChunkGate() {}
};

class CKorvaneCrypter {
  public:
    CKorvaneCrypter();
    virtual ~CKorvaneCrypter() = default;
    CKorvaneCrypter(const CKorvaneCrypter&) = delete;
    CKorvaneCrypter& operator=(const CKorvaneCrypter&) = delete;

    int EncryptFile(const std::string& sourcePath, const std::string& storedName,
                    const std::string& containerPath, const std::string& password,
                    ProgressSink* progress);
    int DecryptFile(const std::string& containerPath, const std::string& placementPath,
                    const std::string& redirectFolder, bool redirect, const std::string& password,
                    ProgressSink* progress);

    // The same on files and folders the caller holds. `source` is read from
    // its start; `container` (a file the caller made, normally empty) is
    // written from its start and stays open. The paths name them in the log
    // and in lastFailure only.
    int EncryptFile(platform::File& source, const std::string& sourcePath,
                    const std::string& storedName, platform::File& container,
                    const std::string& containerPath, const std::string& password,
                    ProgressSink* progress);
    // Decrypts the container the caller holds into a file made exclusively in
    // the held folders; on success `decrypted` holds it, open. `containerPath`
    // names the container (the same text verification was given, so the
    // trailer is left alone); outputPath and restoredPath are set as by the
    // path form.
    int DecryptFile(platform::File& container, const std::string& containerPath,
                    const engine::DecryptPlaces& places, const std::string& password,
                    ProgressSink* progress, engine::DecryptedFile& decrypted);

    // Checks the container the caller holds, read only, by DecryptFile's own
    // steps up to where DecryptFile makes its output, against `version` (the
    // version in force, taken once by the caller) instead of the registry;
    // its trailer must have been verified (CheckTrailer) and is left out of
    // the data area. With a sink the whole data area is then decrypted in
    // order into it. Nothing is written or logged, and of the crypter's
    // fields only cancelRequested and the decryption's last percentage are
    // touched: the outcome is the value.
    engine::ContainerCheck CheckContainer(platform::File& container,
                                          const std::string& containerPath,
                                          const std::string& password, FormatVersion version,
                                          engine::PlainSink* sink);

    // Refreshes currentVersion from "DataEncVersion" under the product key.
    // Each version routine runs guarded: a fault logs its line and leaves
    // currentVersion as it was.
    void GetDataEncVersionSEH();
    void ConvertStringTODWORD(const std::string& text);
    void ConvertStringTODWORDSEH(const std::string& text);
    bool ParseVersionNo(const std::string& text);
    // containerVersionText := "%hu.%hu" of containerVersion.
    void CovertDataVersionNoDWORDToString();

    // Why the last EncryptFile or DecryptFile failed: the failed call on one of
    // its files, else its result in words. Empty after a success, a cancel, a
    // declined answer or an item that is already a container.
    std::optional<platform::Failure> lastFailure;

    // The file the last DecryptFile writes or wrote.
    std::string outputPath;
    std::string saveAsPath;
    std::atomic<bool> cancelRequested{false};
    std::string versionText;
    FormatVersion currentVersion = engine::kInitialFormatVersion;
    std::string majorText;
    std::string minorText;
    FormatVersion containerVersion = 0;
    std::string containerVersionText;
    std::uint32_t trailerChecksum = 0;
    // The container the last successful EncryptFile wrote, with its checksum
    // (sealing it then needs no pass over it); nullopt after a failure.
    std::optional<engine::WrittenContainer> writtenContainer;

    // The path the file written by the last DecryptFile stands for: outputPath
    // with its last extension removed, as it would have been had the decrypted
    // name been free. When a file of the decrypted name already exists, the
    // crypter never replaces it and writes "<restored>.<n>.<ext>" instead, so
    // the restored name must be taken from here, not cut from outputPath.
    std::string restoredPath;

    // Set by VerifyAndRemoveCheckSum: the container whose trailer was found
    // valid and left in place. The next DecryptFile of that path reads its
    // data area only up to the trailer.
    std::string verifiedContainerPath;
    // The file that verification saw; DecryptFile refuses another one there.
    std::optional<platform::FileIdentity> verifiedContainerIdentity;

    // The last percentage of each direction is kept across files until a new
    // job starts (its owner calls this then).
    void ResetProgress();

  private:
    int EncryptBody(const std::string& sourcePath, const std::string& storedName,
                    const std::string& containerPath, const std::string& password,
                    ProgressSink* progress, engine::CryptResources& resources);
    int DecryptBody(const std::string& containerPath, const std::string& password,
                    ProgressSink* progress, engine::CryptResources& resources);
    int RunEncrypt(const std::string& sourcePath, const std::string& containerPath,
                   engine::CryptResources& resources,
                   const std::function<int(engine::CryptResources&)>& body);
    int RunDecrypt(const std::string& containerPath, engine::CryptResources& resources,
                   const std::function<int(engine::CryptResources&)>& body);

    // The steps of EncryptBody; each gives kEncryptOk to go on.
    int CheckEncryptArguments(const std::string& sourcePath, const std::string& storedName,
                              const std::string& containerPath, const std::string& password,
                              engine::CryptResources& resources);
    int OpenEncryptSource(const std::string& sourcePath, engine::CryptResources& resources);
    int CheckEncryptSource(engine::CryptResources& resources);
    int WriteContainerHead(const std::string& sourcePath, const std::string& containerPath,
                           engine::CryptResources& resources);
    int EncryptDataArea(ProgressSink* progress, engine::CryptResources& resources);

    // The steps of DecryptBody; each gives kDecryptOk to go on.
    int OpenDecryptContainer(const std::string& containerPath,
                             const std::optional<platform::FileIdentity>& verifiedIdentity,
                             engine::CryptResources& resources);
    int CheckDecryptContainer(const std::string& containerPath,
                              const std::optional<platform::FileIdentity>& verifiedIdentity,
                              engine::CryptResources& resources);
    int ReadContainerHeader(engine::CryptResources& resources);
    int ReadHeaderVersion(engine::CryptResources& resources, FormatVersion expected);
    int ReadHeaderPassword(engine::CryptResources& resources);
    int MeasureDataArea(const std::string& containerPath, engine::CryptResources& resources);
    int ReadHeaderName(const std::string& containerPath, engine::CryptResources& resources);
    int CreateDecryptOutput(const std::string& containerPath, ProgressSink* progress,
                            engine::CryptResources& resources);
    int DecryptDataArea(ProgressSink* progress, engine::CryptResources& resources,
                        engine::PlainSink& output);
    // CheckContainer's steps.
    int CheckBody(const std::string& containerPath, const std::string& password,
                  FormatVersion version, engine::PlainSink* sink, engine::CryptResources& resources,
                  engine::ContainerCheck& check);

    engine::PercentFilter encryptPercent_;
    engine::PercentFilter decryptPercent_;
};

namespace engine {
using ::CKorvaneCrypter;
using ::ExistingOutputResolver;
using ::FormatVersion;
using ::ProgressSink;
}  // namespace engine

using engine::GetFileNamePart;
using engine::IsFileAlreadyEncrypted;
using engine::ReadContainerMagic;

namespace engine {
// Size of the sealed container (trailer included) that EncryptFile makes of a
// source of `sourceBytes` bytes.
constexpr std::uint64_t SealedContainerSize(std::uint64_t sourceBytes) {
    // The source, the end marker, then zero fill up to the next whole block
    // (a whole block of fill when the marker ends on a block boundary).
    constexpr std::uint64_t kBlock = 16;
    constexpr std::uint64_t kMarker = sizeof(kEndMarker) - 1;
    constexpr std::uint64_t kTrailer = 4;
    return kDataOffset + ((sourceBytes + kMarker) / kBlock + 1) * kBlock + kTrailer;
}
}  // namespace engine
