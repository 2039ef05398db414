#include "engine/Crypter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "DataAreaEnd.h"
#include "engine/Checksum.h"
#include "engine/Cipher.h"
#include "engine/ContainerCheck.h"
#include "platform/EntryName.h"
#include "platform/File.h"
#include "platform/Guard.h"
#include "platform/PathText.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"
#include "support/Settings.h"

namespace engine {

namespace {

constexpr std::size_t kIoBufferSize = 256 * 1024;

// An I/O buffer for a file of this size: a small file gets a small one. Large
// buffers come from the system afresh each time (they are mapped), so a job
// of many small files would pay for mapping and clearing them for every file.
std::size_t IoBufferFor(std::optional<std::uint64_t> size) {
    constexpr std::size_t kSmallest = 4096;
    if (!size)
        return kIoBufferSize;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*size, kSmallest, kIoBufferSize));
}
std::size_t IoBufferFor(platform::File& file) {
    return IoBufferFor(file.Size());
}
// A container being written is handed to storage in steps of this size, so
// the flush that sealing needs finds little left to write.
constexpr std::uint64_t kWriteBehindStep = 8 * 1024 * 1024;
using detail::FindEndMarker;
using detail::kMarkerSize;
using detail::kMarkerWindow;
constexpr std::size_t kMaxVersionPartUnits = 255;
constexpr int kMaxAlternativeNames = 1000;

// Each direction keeps its own last percentage across the files of a job.
void ReportProgress(PercentFilter& filter, std::uint64_t done, std::uint64_t total,
                    ProgressSink* sink) {
    int percent = 0;
    if (total != 0) {
        percent = static_cast<int>((static_cast<double>(done) + 1.0) / static_cast<double>(total) *
                                   100.0);
    }
    if (filter.Passes(percent) && sink != nullptr)
        sink->ShowCryptProgress(percent);
}

// Large reads beneath the 8192-byte chunks of the algorithm. The buffer is
// the caller's (see CryptResources).
class BlockReader {
  public:
    BlockReader(platform::File& file, std::vector<std::uint8_t>& buffer)
        : file_(file), buffer_(buffer) {
        buffer_.resize(IoBufferFor(file));
    }

    // Up to `size` bytes; fewer only at the end of the file; -1 on a failed read.
    long long Read(std::uint8_t* out, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            if (position_ == length_) {
                const long long count = file_.Read(buffer_.data(), buffer_.size());
                if (count < 0)
                    return -1;
                if (count == 0)
                    break;
                length_ = static_cast<std::size_t>(count);
                position_ = 0;
            }
            const std::size_t take = std::min(size - got, length_ - position_);
            std::memcpy(out + got, buffer_.data() + position_, take);
            position_ += take;
            got += take;
        }
        return static_cast<long long>(got);
    }

  private:
    platform::File& file_;
    std::vector<std::uint8_t>& buffer_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
};

// Large writes beneath the chunks; a failure sticks, so the caller may test
// each write or only the final Flush. With a checksum it also keeps the
// checksum of every byte it writes; with write-behind it starts storage
// writes every kWriteBehindStep bytes (`base`: the file offset it starts at).
class BlockWriter {
  public:
    // `capacity`: the most it gathers before writing.
    BlockWriter(platform::File& file, std::vector<std::uint8_t>& buffer, std::size_t capacity,
                RunningChecksum* checksum = nullptr, bool writeBehind = false,
                std::uint64_t base = 0)
        : file_(file),
          buffer_(buffer),
          capacity_(capacity),
          checksum_(checksum),
          writeBehind_(writeBehind),
          offset_(base),
          startedUpTo_(base) {
        buffer_.clear();
        buffer_.reserve(capacity_);
    }

    bool Write(const std::uint8_t* data, std::size_t size) {
        if (failed_)
            return false;
        if (buffer_.size() + size > capacity_ && !Flush())
            return false;
        if (size >= capacity_)
            return Put(data, size);
        buffer_.insert(buffer_.end(), data, data + size);
        return true;
    }

    bool Flush() {
        if (failed_)
            return false;
        if (!buffer_.empty()) {
            Put(buffer_.data(), buffer_.size());
            buffer_.clear();
        }
        return !failed_;
    }

  private:
    bool Put(const std::uint8_t* data, std::size_t size) {
        failed_ = !file_.WriteAll(data, size);
        if (failed_)
            return false;
        if (checksum_ != nullptr)
            checksum_->Add(data, size);
        offset_ += size;
        if (writeBehind_ && offset_ - startedUpTo_ >= kWriteBehindStep) {
            file_.StartWriteBack(startedUpTo_, offset_ - startedUpTo_);
            startedUpTo_ = offset_;
        }
        return true;
    }

    platform::File& file_;
    std::vector<std::uint8_t>& buffer_;
    std::size_t capacity_;
    RunningChecksum* checksum_;
    bool writeBehind_;
    std::uint64_t offset_;
    std::uint64_t startedUpTo_;
    bool failed_ = false;
};

// Removes a file this call created unless the call completes: in the folder
// it was made in, and only while the name still holds that file.
class CreatedFileGuard {
  public:
    CreatedFileGuard() = default;
    ~CreatedFileGuard() {
        if (armed_)
            folder_.RemoveIfSame(name_, identity_);
    }
    CreatedFileGuard(const CreatedFileGuard&) = delete;
    CreatedFileGuard& operator=(const CreatedFileGuard&) = delete;
    void Arm(platform::Folder folder, const std::string& name, platform::FileIdentity identity) {
        folder_ = std::move(folder);
        name_ = name;
        identity_ = identity;
        armed_ = folder_.IsOpen();
    }
    void Release() { armed_ = false; }

  private:
    bool armed_ = false;
    platform::Folder folder_;
    std::string name_;
    platform::FileIdentity identity_;
};

void PutUtf16(std::uint8_t* out, const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

// The units up to the terminator; nullopt when none lies within `units`.
std::optional<std::u16string> GetUtf16(const std::uint8_t* in, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        if (unit == 0)
            return text;
        text.push_back(unit);
    }
    return std::nullopt;
}

void PutLe32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

// An archive's restored name comes from the stored name without ".tmp"; it
// must itself name a file in the folder, by this system's rules (on Windows
// "report..tmp" would restore "report.", which the system reads as another name).
platform::NameVerdict RestoredStemVerdict(const std::string& name) {
    if (!platform::EndsWithNoCase(name, ".tmp"))
        return platform::NameVerdict::Plain;
    return platform::JudgeEntryName(name.substr(0, name.rfind('.')));
}

bool IsSafeRestoredStem(const std::string& name) {
    return RestoredStemVerdict(name) == platform::NameVerdict::Plain;
}

// Names the system would read as a device or as another name; the rest of
// the refused names would reach beyond the folder.
bool NamesSomethingElse(platform::NameVerdict verdict) {
    return verdict == platform::NameVerdict::DeviceName ||
           verdict == platform::NameVerdict::TrailingDot ||
           verdict == platform::NameVerdict::TrailingBlank;
}

// Names travel as UTF-16: one that would not come back byte for byte (text
// that is not UTF-8, an unpaired surrogate) would be restored as another name.
bool StoresExactly(const std::string& name) {
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16(name)) == name;
}

// Creates `name` in `folder` exclusively (a planted link or a user's file of
// that name is never followed or replaced). When the name is taken, the first
// free "<stem>.<n><.ext>" beside it is used instead.
platform::File CreateOutputExclusive(const platform::Folder& folder, std::string& name) {
    bool taken = false;
    platform::File file = folder.Create(name, nullptr, &taken);
    if (file.IsOpen() || !taken)
        return file;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int n = 2; n <= kMaxAlternativeNames; ++n) {
        const std::string candidate = stem + "." + std::to_string(n) + extension;
        file = folder.Create(candidate, nullptr, &taken);
        if (file.IsOpen()) {
            name = candidate;
            return file;
        }
        if (!taken)
            break;
    }
    return platform::File();
}

// The folder `text` names, opened by the crypter itself ("" is the root);
// closed on failure, and *why says why.
platform::Folder OpenFolderOf(const std::string& text, std::optional<platform::Failure>& why) {
    platform::Failure failure;
    platform::Folder folder =
        platform::Folder::OpenResolved(text.empty() ? "/" : text, std::nullopt, &failure);
    if (!folder.IsOpen())
        why = failure;
    return folder;
}

std::string CutToUnits(const std::string& text, std::size_t units) {
    std::u16string wide = platform::Utf8ToUtf16(text);
    if (wide.size() <= units)
        return text;
    wide.resize(units);
    return platform::Utf16ToUtf8(wide);
}

// The first two parts of a version text, by the C tokenizer's rule:
// separators at the start are skipped, a run of them counts as one, parts
// after the second are ignored.
std::vector<std::string> VersionParts(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t position = 0;
    while (parts.size() < 2) {
        position = text.find_first_not_of('.', position);
        if (position == std::string::npos)
            break;
        const std::size_t next = text.find('.', position);
        parts.push_back(CutToUnits(text.substr(position, next - position), kMaxVersionPartUnits));
        position = next;
    }
    return parts;
}

// A part read as "%hu" reads it.
std::uint32_t VersionPartValue(const std::string& part) {
    return static_cast<std::uint16_t>(platform::ParseScanfUnsigned(part));
}

}  // namespace

// What one EncryptFile or DecryptFile call opens and allocates. It lives in
// the routine's own frame, outside the guarded body, so that a fault which
// abandons the body still closes both files, frees the buffers and the key
// schedule, and removes an output the call created (declared first, so it
// is destroyed last, after the files are closed).
struct CryptResources {
    CreatedFileGuard removeOnFailure;
    platform::File input;
    platform::File output;
    // The files the steps work on: the two above, or the caller's own.
    platform::File* in = &input;
    platform::File* out = &output;
    bool heldOutput = false;  // `out` is the caller's: written, never closed here
    std::vector<std::uint8_t> readBuffer;
    std::vector<std::uint8_t> writeBuffer;
    std::vector<std::uint8_t> work;
    std::unique_ptr<AesSchedule> schedule;
    std::u16string widePassword;
    std::u16string wideName;
    std::string storedName;
    std::string path;
    std::string verifiedPath;
    // Where a decryption places its output: the caller's folders, or (the
    // path form) folders opened from these texts when the output is made.
    std::string placementPath;
    std::string redirectPath;
    bool redirect = false;
    const platform::Folder* placement = nullptr;
    const platform::Folder* redirectFolder = nullptr;
    platform::Folder ownPlacement;
    platform::Folder ownRedirect;
    platform::Folder answerFolder;
    // Where the output was made and where its restored name lies.
    engine::DecryptedFile made;
    // Why a folder of the output could not be reached.
    std::optional<platform::Failure> folderFailure;
    // What the steps of one call hand on to the next.
    AesBlock chain{};  // the IV, then the CBC chaining value
    std::array<std::uint8_t, kHeaderSize> header{};
    std::uint64_t containerSize = 0;
    std::uint64_t dataSize = 0;  // of the source when encrypting, of the data area when decrypting
    RunningChecksum written;     // of the container, as it is written
    // Why the decryption steps refused a container they could read: the log
    // line a decryption writes for it, the words a check gives.
    enum class Refusal { None, DataAreaNotWhole, NoEndMarker, StoredName } refusal = Refusal::None;
    StoredNameRule nameRule = StoredNameRule::Accepted;
};

namespace {

// The failed call on one of a crypter call's files, when there was one.
std::optional<platform::Failure> FileFailure(const CryptResources& resources,
                                             const std::string& input, const std::string& output) {
    if (resources.out->LastError())
        return platform::SystemFailure(resources.out->IsOpen() ? "writing" : "creating", output,
                                       resources.out->LastError());
    if (resources.in->LastError())
        return platform::SystemFailure(resources.in->IsOpen() ? "reading" : "opening", input,
                                       resources.in->LastError());
    return std::nullopt;
}

std::optional<platform::Failure> EncryptFailure(int result, const CryptResources& resources,
                                                const std::string& source,
                                                const std::string& container) {
    if (result == kEncryptOk || result == kEncryptCancelled || result == kEncryptAlreadyContainer)
        return std::nullopt;
    if (auto failure = FileFailure(resources, source, container))
        return failure;
    const char* text = "Failed";
    switch (result) {
        case kEncryptMissingArgument:
            text = "The password or the name cannot be stored";
            break;
        case kEncryptContainerFailed:
            return platform::LibraryFailure("encrypting", source, engine::TakeCipherError());
        default:
            break;
    }
    return platform::LibraryFailure("encrypting", source, text);
}

std::optional<platform::Failure> DecryptFailure(int result, const CryptResources& resources,
                                                const std::string& container) {
    if (result == kDecryptOk || result == kDecryptCancelled)
        return std::nullopt;
    if (auto failure = FileFailure(resources, container, resources.path))
        return failure;
    const char* text = "Failed";
    switch (result) {
        case kDecryptNoOutput:
            // Declined, nothing went wrong; or a folder of the output was
            // out of reach.
            return resources.folderFailure;
        case kDecryptWrongPassword:
            text = "Wrong password";
            break;
        case kDecryptInvalidContainer:
            text = "Damaged or not a container";
            break;
        case kDecryptVersionMismatch:
            text = "Made by another format version";
            break;
        case kDecryptContainerUnreadable:
            text = "Another file has taken its name";
            break;
        case kDecryptMissingArgument:
            text = "The password or the stored name is too long";
            break;
        default:
            break;
    }
    return platform::LibraryFailure("decrypting", container, text);
}

// The decrypted file, written in large blocks.
class FileSink : public PlainSink {
  public:
    FileSink(platform::File& file, std::vector<std::uint8_t>& buffer, std::size_t capacity)
        : writer_(file, buffer, capacity) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        return writer_.Write(data, size);
    }
    bool End() override { return writer_.Flush(); }

  private:
    BlockWriter writer_;
};

// Hands the bytes on and counts them.
class CountingSink : public PlainSink {
  public:
    explicit CountingSink(PlainSink& next) : next_(next) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        count_ += size;
        return next_.Write(data, size);
    }
    bool End() override { return next_.End(); }
    std::uint64_t Count() const { return count_; }

  private:
    PlainSink& next_;
    std::uint64_t count_ = 0;
};

// A decryption's log line for a container its steps refused.
void LogRefusal(const CryptResources& resources, const std::string& containerPath) {
    const char* line = nullptr;
    switch (resources.refusal) {
        case CryptResources::Refusal::None:
            return;
        case CryptResources::Refusal::DataAreaNotWhole:
        case CryptResources::Refusal::NoEndMarker:
            line = "### Damaged container in CKorvaneCrypter::DecryptFile [File: %s]";
            break;
        case CryptResources::Refusal::StoredName:
            line =
                resources.nameRule == StoredNameRule::TooLong
                    ? "### File name in container too long CKorvaneCrypter::DecryptFile [File: %s]"
                    : "### Unusable file name in container CKorvaneCrypter::DecryptFile [File: %s]";
            break;
    }
    WriteLog(line, containerPath.c_str(), nullptr, 2);
}

// Why a check found what DecryptFile would give for `result`, in words.
platform::Failure CheckFailure(int result, const CryptResources& resources,
                               const std::string& container, FormatVersion expected) {
    const auto says = [&](std::string text) {
        return platform::LibraryFailure("checking", container, std::move(text));
    };
    switch (result) {
        case kDecryptWrongPassword:
            return says("The password differs from the one stored in the container");
        case kDecryptVersionMismatch:
            return says("Written by format version " +
                        FormatVersionText(GetLe32(resources.header.data() + kHeaderVersionOffset)) +
                        "; the version in force is " + FormatVersionText(expected));
        case kDecryptCancelled:
            return says("Cancelled");
        default:
            break;
    }
    switch (resources.refusal) {
        case CryptResources::Refusal::DataAreaNotWhole:
            return says("The data area is not whole blocks: the container is cut short or damaged");
        case CryptResources::Refusal::NoEndMarker:
            return says("The data area has no end marker: the container is damaged");
        case CryptResources::Refusal::StoredName:
            return says(StoredNameRuleText(resources.nameRule));
        case CryptResources::Refusal::None:
            break;
    }
    if (resources.in->LastError())
        return platform::SystemFailure("reading", container, resources.in->LastError());
    switch (result) {
        case kDecryptInvalidContainer:
            return says("Not a container of this format");
        case kDecryptMissingArgument:
            return says("The password is missing or longer than a container holds");
        default:
            return says("The container cannot be read");
    }
}

}  // namespace

int ReadContainerMagic(platform::File& file) {
    if (!file.IsOpen())
        return kMagicNoFile;
    KORVANE_FAULT_POINT("ReadContainerMagic");
    char magic[kMagicSize];
    if (!file.Seek(0) || file.Read(magic, kMagicSize) != static_cast<long long>(kMagicSize)) {
        return kMagicNone;
    }
    if (std::memcmp(magic, kContainerMagic, kMagicSize) == 0)
        return kMagicCurrent;
    if (std::memcmp(magic, kOlderContainerMagic, kMagicSize) == 0)
        return kMagicOlder;
    return kMagicNone;
}

int IsFileAlreadyEncrypted(const std::string& path) {
    platform::File file;  // closed by this frame after a fault too
    return support::RunLogged(
        support::Trap::Faults,
        {.text = "### Exception in CKorvaneCryptDlg::IsFileAlreadyEncrypted", .level = 0},
        [&] {
            file = platform::File::Open(path, platform::OpenMode::Read);
            if (!file.IsOpen()) {
                WriteLog("### IsFileAlreadyEncrypted : Error in opening file %s", path.c_str(),
                         nullptr, 0);
                return kMagicNone;
            }
            KORVANE_FAULT_POINT("IsFileAlreadyEncrypted");
            return ReadContainerMagic(file);
        },
        [] { return kMagicNone; });
}

int IsFileAlreadyEncrypted(const platform::Folder& folder, const std::string& name,
                           const std::string& path, platform::File* opened) {
    platform::File own;  // closed by this frame after a fault too
    platform::File& file = opened != nullptr ? *opened : own;
    return support::RunLogged(
        support::Trap::Faults,
        {.text = "### Exception in CKorvaneCryptDlg::IsFileAlreadyEncrypted", .level = 0},
        [&] {
            file = folder.Open(name, platform::OpenMode::ReadNoFollow);
            if (!file.IsOpen()) {
                WriteLog("### IsFileAlreadyEncrypted : Error in opening file %s", path.c_str(),
                         nullptr, 0);
                return kMagicNone;
            }
            KORVANE_FAULT_POINT("IsFileAlreadyEncrypted");
            return ReadContainerMagic(file);
        },
        [] { return kMagicNone; });
}

std::optional<std::string> GetFileNamePart(const std::string& path) {
    if (platform::LastSeparator(path) == std::string::npos)
        return std::nullopt;
    return platform::NamePart(path);
}

bool IsSafeStoredName(const std::string& name) {
    return platform::JudgeEntryName(name) == platform::NameVerdict::Plain;
}

std::string RestoredPathOf(const std::string& path) {
    const std::size_t slash = platform::LastSeparator(path);
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

std::string ContainerNameFor(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + ".KRVN";
    return name.substr(0, dot) + "_" + name.substr(dot + 1) + ".KRVN";
}

bool IsHiddenNameAllowed(const std::string& storedName, const std::string& containerPath) {
    if (storedName.empty() || storedName[0] != '.')
        return true;
    const std::string containerName = platform::NamePart(containerPath);
    if (!containerName.empty() && containerName[0] == '.')
        return true;
    // The name the file lands under: an archive's stored name less its ".tmp".
    const bool archive = storedName.size() > 4 && storedName.ends_with(".tmp");
    const std::string landing = archive ? storedName.substr(0, storedName.size() - 4) : storedName;
    return containerName == ContainerNameFor(landing);
}

StoredNameRule JudgeStoredName(const std::optional<std::u16string>& wideName,
                               const std::string& containerPath, std::string* name) {
    if (!wideName)
        return StoredNameRule::TooLong;
    *name = platform::Utf16ToUtf8(*wideName);
    if (platform::Utf8ToUtf16(*name) != *wideName)
        return StoredNameRule::NotExact;
    const platform::NameVerdict verdict = platform::JudgeEntryName(*name);
    if (verdict != platform::NameVerdict::Plain)
        return NamesSomethingElse(verdict) ? StoredNameRule::NotPlainName
                                           : StoredNameRule::LeavesFolder;
    const platform::NameVerdict stem = RestoredStemVerdict(*name);
    if (stem != platform::NameVerdict::Plain)
        return NamesSomethingElse(stem) ? StoredNameRule::NotPlainName
                                        : StoredNameRule::NoRestoredName;
    if (!IsHiddenNameAllowed(*name, containerPath))
        return StoredNameRule::Hidden;
    return StoredNameRule::Accepted;
}

FormatVersion ConfiguredFormatVersion(const std::string& productKey, FormatVersion fallback) {
    if (!platform::reg::KeyExists(productKey))
        return fallback;
    const std::optional<std::string> text = support::ReadDataEncVersion(productKey);
    if (!text)
        return fallback;
    const std::vector<std::string> parts = VersionParts(*text);
    if (parts.size() < 2)
        return fallback;
    return (VersionPartValue(parts[0]) << 16) | VersionPartValue(parts[1]);
}

}  // namespace engine

using namespace engine;

CKorvaneCrypter::CKorvaneCrypter() = default;

void CKorvaneCrypter::ResetProgress() {
    encryptPercent_.Reset();
    decryptPercent_.Reset();
}

int CKorvaneCrypter::EncryptFile(const std::string& sourcePath, const std::string& storedName,
                                 const std::string& containerPath, const std::string& password,
                                 ProgressSink* progress) {
    // A fault leaves the partial container to the caller, like every other
    // failure; it is closed here either way.
    CryptResources resources;
    return RunEncrypt(sourcePath, containerPath, resources, [&](CryptResources& r) {
        return EncryptBody(sourcePath, storedName, containerPath, password, progress, r);
    });
}

int CKorvaneCrypter::EncryptFile(platform::File& source, const std::string& sourcePath,
                                 const std::string& storedName, platform::File& container,
                                 const std::string& containerPath, const std::string& password,
                                 ProgressSink* progress) {
    CryptResources resources;
    resources.in = &source;
    resources.out = &container;
    resources.heldOutput = true;
    return RunEncrypt(sourcePath, containerPath, resources, [&](CryptResources& r) {
        return EncryptBody(sourcePath, storedName, containerPath, password, progress, r);
    });
}

int CKorvaneCrypter::RunEncrypt(const std::string& sourcePath, const std::string& containerPath,
                                CryptResources& resources,
                                const std::function<int(CryptResources&)>& body) {
    const int result = support::RunLogged(
        support::Trap::Faults,
        {"### Exception in CKorvaneCrypter::EncryptFile [File: %s]", sourcePath.c_str()},
        [&] { return body(resources); }, [] { return kEncryptContainerFailed; });
    lastFailure = EncryptFailure(result, resources, sourcePath, containerPath);
    return result;
}

int CKorvaneCrypter::EncryptBody(const std::string& sourcePath, const std::string& storedName,
                                 const std::string& containerPath, const std::string& password,
                                 ProgressSink* progress, CryptResources& resources) {
    cancelRequested = false;
    writtenContainer.reset();
    int code = CheckEncryptArguments(sourcePath, storedName, containerPath, password, resources);
    if (code == kEncryptOk)
        code = resources.in == &resources.input ? OpenEncryptSource(sourcePath, resources)
                                                : CheckEncryptSource(resources);
    if (code == kEncryptOk)
        code = WriteContainerHead(sourcePath, containerPath, resources);
    if (code != kEncryptOk)
        return code;
    return EncryptDataArea(progress, resources);
}

int CKorvaneCrypter::CheckEncryptArguments(const std::string& sourcePath,
                                           const std::string& storedName,
                                           const std::string& containerPath,
                                           const std::string& password, CryptResources& resources) {
    if (sourcePath.empty() || containerPath.empty() || password.empty())
        return kEncryptMissingArgument;
    resources.widePassword = platform::Utf8ToUtf16(password);
    resources.wideName = platform::Utf8ToUtf16(storedName);
    // A container is never written that DecryptFile would refuse to place.
    if (resources.widePassword.size() > kMaxPasswordLength ||
        resources.wideName.size() > kMaxStoredNameUnits || !IsSafeStoredName(storedName) ||
        !IsSafeRestoredStem(storedName) || !StoresExactly(storedName)) {
        WriteLog(
            "### Password or stored name not accepted in CKorvaneCrypter::EncryptFile [File: %s]",
            sourcePath.c_str(), nullptr, 2);
        return kEncryptMissingArgument;
    }
    return kEncryptOk;
}

int CKorvaneCrypter::OpenEncryptSource(const std::string& sourcePath, CryptResources& resources) {
    // Never through a link: the plaintext encrypted is the file named.
    resources.input = platform::File::Open(sourcePath, platform::OpenMode::ReadNoFollow);
    return CheckEncryptSource(resources);
}

int CKorvaneCrypter::CheckEncryptSource(CryptResources& resources) {
    platform::File& source = *resources.in;
    if (!source.IsOpen())
        return kEncryptSourceUnreadable;
    const std::optional<std::uint64_t> sourceSize = source.Size();
    if (!sourceSize)
        return kEncryptSourceUnreadable;
    resources.dataSize = *sourceSize;
    if (ReadContainerMagic(source) != kMagicNone)
        return kEncryptAlreadyContainer;
    if (!source.Seek(0))
        return kEncryptSourceUnreadable;
    return kEncryptOk;
}

int CKorvaneCrypter::WriteContainerHead(const std::string& sourcePath,
                                        const std::string& containerPath,
                                        CryptResources& resources) {
    platform::File& container = *resources.out;
    if (!resources.heldOutput)
        container = platform::File::Open(containerPath, platform::OpenMode::CreateAlways);
    // The caller's own file is written from its start, through its descriptor.
    if (!container.IsOpen() ||
        (resources.heldOutput && !(container.Seek(0) && container.Truncate(0))))
        return kEncryptContainerFailed;
    BlockWriter writer(container, resources.writeBuffer, kDataOffset, &resources.written);
    if (!writer.Write(reinterpret_cast<const std::uint8_t*>(kContainerMagic), kMagicSize) ||
        !writer.Flush())
        return kEncryptWriteFailed;

    AesBlock& iv = resources.chain;
    if (!MakeInitVector(iv)) {
        WriteLog("### Failed to make the initial vector in CKorvaneCrypter::EncryptFile [File: %s]",
                 sourcePath.c_str(), nullptr, 2);
        return kEncryptContainerFailed;
    }
    resources.schedule = std::make_unique<AesSchedule>();
    const AesKey key = PasswordToKey(std::u16string_view(resources.widePassword));
    if (AesSetEncryptKey(*resources.schedule, key.data()) == 0)
        return kEncryptContainerFailed;

    if (!GetFileNamePart(sourcePath))
        return kEncryptNoSeparator;
    GetDataEncVersionSEH();

    std::array<std::uint8_t, kHeaderSize> header{};
    PutUtf16(header.data() + kHeaderNameOffset, resources.wideName);
    PutUtf16(header.data() + kHeaderPasswordOffset, resources.widePassword);
    PutLe32(header.data() + kHeaderVersionOffset, currentVersion);

    if (!writer.Write(iv.data(), iv.size()))
        return kEncryptWriteFailed;
    // The IV is the chaining value of the header's first block.
    CbcEncrypt(header.data(), kHeaderEncryptedSize / kAesBlockSize, *resources.schedule,
               resources.chain.data());
    if (!writer.Write(header.data(), header.size()) || !writer.Flush())
        return kEncryptWriteFailed;
    return kEncryptOk;
}

int CKorvaneCrypter::EncryptDataArea(ProgressSink* progress, CryptResources& resources) {
    BlockReader reader(*resources.in, resources.readBuffer);
    BlockWriter writer(*resources.out, resources.writeBuffer,
                       IoBufferFor(resources.in->Size().value_or(kIoBufferSize) + kAesBlockSize),
                       &resources.written, true, kDataOffset);
    const AesSchedule& schedule = *resources.schedule;
    std::vector<std::uint8_t>& chunk = resources.work;
    chunk.assign(kChunkSize + 2 * kAesBlockSize, 0);
    std::uint64_t total = 0;
    for (;;) {
        if (progress != nullptr)
            progress->PassChunkGate();
        if (cancelRequested)
            return kEncryptCancelled;
        KORVANE_FAULT_POINT("EncryptFile");
        std::fill(chunk.begin(), chunk.end(), 0);
        const long long count = reader.Read(chunk.data(), kChunkSize);
        if (count < 0)
            return kEncryptContainerFailed;
        total += static_cast<std::uint64_t>(count);
        ReportProgress(encryptPercent_, total, resources.dataSize, progress);
        if (static_cast<std::size_t>(count) == kChunkSize) {
            CbcEncrypt(chunk.data(), kChunkSize / kAesBlockSize, schedule, resources.chain.data());
            if (!writer.Write(chunk.data(), kChunkSize))
                return kEncryptWriteFailed;
            continue;
        }
        // The end of the source: marker, then zero fill to the next whole block.
        const std::size_t used = static_cast<std::size_t>(count);
        std::memcpy(chunk.data() + used, kEndMarker, kMarkerSize);
        const std::size_t piece = ((used + kMarkerSize) / kAesBlockSize + 1) * kAesBlockSize;
        CbcEncrypt(chunk.data(), static_cast<std::uint32_t>(piece / kAesBlockSize), schedule,
                   resources.chain.data());
        if (!writer.Write(chunk.data(), piece) || !writer.Flush())
            return kEncryptWriteFailed;
        const std::optional<platform::FileInfo> info = resources.out->Info();
        if (!resources.heldOutput && !resources.out->Close())
            return kEncryptWriteFailed;
        if (info) {
            writtenContainer = WrittenContainer{info->identity, resources.written.Length(),
                                                resources.written.Value()};
        }
        return kEncryptOk;
    }
}

int CKorvaneCrypter::DecryptFile(const std::string& containerPath, const std::string& placementPath,
                                 const std::string& redirectFolder, bool redirect,
                                 const std::string& password, ProgressSink* progress) {
    // The output this call created is removed on every failure, a fault
    // included (resources.removeOnFailure), after both files are closed.
    CryptResources resources;
    resources.placementPath = placementPath;
    resources.redirectPath = redirectFolder;
    resources.redirect = redirect;
    return RunDecrypt(containerPath, resources, [&](CryptResources& r) {
        const int code = DecryptBody(containerPath, password, progress, r);
        if (code != kDecryptOk)
            return code;
        if (!r.output.Close())
            return kDecryptReadWriteFailed;
        r.removeOnFailure.Release();
        return kDecryptOk;
    });
}

int CKorvaneCrypter::DecryptFile(platform::File& container, const std::string& containerPath,
                                 const DecryptPlaces& places, const std::string& password,
                                 ProgressSink* progress, DecryptedFile& decrypted) {
    CryptResources resources;
    resources.in = &container;
    resources.placement = places.placement;
    resources.redirectFolder = places.redirect;
    resources.redirect = places.redirect != nullptr;
    return RunDecrypt(containerPath, resources, [&](CryptResources& r) {
        const int code = DecryptBody(containerPath, password, progress, r);
        if (code != kDecryptOk)
            return code;
        r.made.file = std::move(r.output);
        decrypted = std::move(r.made);
        r.removeOnFailure.Release();
        return kDecryptOk;
    });
}

int CKorvaneCrypter::RunDecrypt(const std::string& containerPath, CryptResources& resources,
                                const std::function<int(CryptResources&)>& body) {
    const int result = support::RunLogged(
        support::Trap::Faults,
        {"### Exception in CKorvaneCrypter::DecryptFile [File: %s]", containerPath.c_str()},
        [&] { return body(resources); }, [] { return kDecryptReadWriteFailed; });
    lastFailure = DecryptFailure(result, resources, containerPath);
    return result;
}

int CKorvaneCrypter::DecryptBody(const std::string& containerPath, const std::string& password,
                                 ProgressSink* progress, CryptResources& resources) {
    cancelRequested = false;
    outputPath.clear();
    restoredPath.clear();
    // The trailer-kept mark is good for one decryption only.
    resources.verifiedPath = std::exchange(verifiedContainerPath, std::string());
    const std::optional<platform::FileIdentity> verifiedIdentity =
        std::exchange(verifiedContainerIdentity, std::nullopt);
    const bool placed = resources.in == &resources.input
                            ? !resources.placementPath.empty()
                            : resources.placement != nullptr && resources.placement->IsOpen();
    if (containerPath.empty() || !placed || password.empty())
        return kDecryptMissingArgument;
    resources.widePassword = platform::Utf8ToUtf16(password);
    if (resources.widePassword.size() > kMaxPasswordLength)
        return kDecryptMissingArgument;

    int code = resources.in == &resources.input
                   ? OpenDecryptContainer(containerPath, verifiedIdentity, resources)
                   : CheckDecryptContainer(containerPath, verifiedIdentity, resources);
    if (code == kDecryptOk)
        code = ReadContainerHeader(resources);
    if (code == kDecryptOk) {
        GetDataEncVersionSEH();
        code = ReadHeaderVersion(resources, currentVersion);
        if (code == kDecryptVersionMismatch)
            containerVersion = GetLe32(resources.header.data() + kHeaderVersionOffset);
    }
    if (code == kDecryptOk)
        code = ReadHeaderPassword(resources);
    if (code == kDecryptOk)
        code = MeasureDataArea(containerPath, resources);
    if (code == kDecryptOk)
        code = ReadHeaderName(containerPath, resources);
    if (code == kDecryptOk)
        code = CreateDecryptOutput(containerPath, progress, resources);
    if (code == kDecryptOk) {
        FileSink output(resources.output, resources.writeBuffer, IoBufferFor(*resources.in));
        code = DecryptDataArea(progress, resources, output);
    }
    LogRefusal(resources, containerPath);
    return code;
}

ContainerCheck CKorvaneCrypter::CheckContainer(platform::File& container,
                                               const std::string& containerPath,
                                               const std::string& password, FormatVersion version,
                                               PlainSink* sink) {
    CryptResources resources;
    resources.in = &container;
    // The caller verified the trailer and left it in place: the data area
    // ends before it.
    resources.verifiedPath = containerPath;
    ContainerCheck check;
    check.code = CheckBody(containerPath, password, version, sink, resources, check);
    check.nameRule = resources.nameRule;
    if (check.code != kDecryptOk)
        check.failure = CheckFailure(check.code, resources, containerPath, version);
    return check;
}

int CKorvaneCrypter::CheckBody(const std::string& containerPath, const std::string& password,
                               FormatVersion version, PlainSink* sink, CryptResources& resources,
                               ContainerCheck& check) {
    cancelRequested = false;
    if (containerPath.empty() || password.empty())
        return kDecryptMissingArgument;
    resources.widePassword = platform::Utf8ToUtf16(password);
    if (resources.widePassword.size() > kMaxPasswordLength)
        return kDecryptMissingArgument;
    int code = CheckDecryptContainer(containerPath, std::nullopt, resources);
    if (code == kDecryptOk) {
        code = ReadContainerHeader(resources);
        check.version = GetLe32(resources.header.data() + kHeaderVersionOffset);
    }
    if (code == kDecryptOk)
        code = ReadHeaderVersion(resources, version);
    if (code == kDecryptOk)
        code = ReadHeaderPassword(resources);
    check.passwordMatched = code == kDecryptOk;
    if (code == kDecryptOk)
        code = MeasureDataArea(containerPath, resources);
    if (code == kDecryptOk)
        code = ReadHeaderName(containerPath, resources);
    check.storedName = resources.storedName;
    if (code != kDecryptOk)
        return code;
    check.dataAreaSize = resources.dataSize;

    // The data area as it lies, for the sink's own reading (and for where
    // the file ends when it is not decrypted in order).
    PlainDataArea area(*resources.in, *resources.schedule, resources.chain, resources.dataSize);
    if (sink == nullptr || !sink->Begin(area, resources.storedName)) {
        check.fileSize = area.FileSize();
        if (check.fileSize)
            return kDecryptOk;
        if (area.ReadError())
            return kDecryptReadWriteFailed;
        resources.refusal = CryptResources::Refusal::NoEndMarker;
        return kDecryptInvalidContainer;
    }
    // In order from the data area's start, as DecryptFile reads it.
    if (!resources.in->Seek(kDataOffset))
        return kDecryptReadWriteFailed;
    CountingSink counted(*sink);
    code = DecryptDataArea(nullptr, resources, counted);
    if (code == kDecryptOk)
        check.fileSize = counted.Count();
    return code;
}

int CKorvaneCrypter::OpenDecryptContainer(
    const std::string& containerPath, const std::optional<platform::FileIdentity>& verifiedIdentity,
    CryptResources& resources) {
    resources.input = platform::File::Open(containerPath, platform::OpenMode::ReadNoFollow);
    return CheckDecryptContainer(containerPath, verifiedIdentity, resources);
}

int CKorvaneCrypter::CheckDecryptContainer(
    const std::string& containerPath, const std::optional<platform::FileIdentity>& verifiedIdentity,
    CryptResources& resources) {
    platform::File& container = *resources.in;
    if (!container.IsOpen())
        return kDecryptContainerUnreadable;
    if (resources.verifiedPath == containerPath && verifiedIdentity) {
        // Swapped since its trailer was checked: not the container verified.
        const std::optional<platform::FileInfo> info = container.Info();
        if (!info || info->identity != *verifiedIdentity)
            return kDecryptContainerUnreadable;
    }
    const std::optional<std::uint64_t> containerSize = container.Size();
    if (!containerSize)
        return kDecryptContainerUnreadable;
    resources.containerSize = *containerSize;
    if (ReadContainerMagic(container) != kMagicCurrent)
        return kDecryptInvalidContainer;
    return kDecryptOk;
}

int CKorvaneCrypter::ReadContainerHeader(CryptResources& resources) {
    platform::File& container = *resources.in;
    // Bytes that cannot be read count as zero.
    AesBlock& chain = resources.chain;
    chain.fill(0);
    resources.header.fill(0);
    const long long ivRead = container.Read(chain.data(), chain.size());
    if (ivRead < 0)
        return kDecryptReadWriteFailed;
    long long headerRead = 0;
    if (static_cast<std::size_t>(ivRead) == chain.size()) {
        headerRead = container.Read(resources.header.data(), resources.header.size());
        if (headerRead < 0)
            return kDecryptReadWriteFailed;
    }
    resources.schedule = std::make_unique<AesSchedule>();
    const AesKey key = PasswordToKey(std::u16string_view(resources.widePassword));
    if (AesSetDecryptKey(*resources.schedule, key.data()) == 0)
        return kDecryptReadWriteFailed;
    const std::size_t headerBlocks =
        std::min(static_cast<std::size_t>(headerRead), kHeaderEncryptedSize) / kAesBlockSize;
    CbcDecrypt(resources.header.data(), static_cast<std::uint32_t>(headerBlocks),
               *resources.schedule, chain.data());
    return kDecryptOk;
}

int CKorvaneCrypter::ReadHeaderVersion(CryptResources& resources, FormatVersion expected) {
    const FormatVersion version = GetLe32(resources.header.data() + kHeaderVersionOffset);
    return version == expected ? kDecryptOk : kDecryptVersionMismatch;
}

int CKorvaneCrypter::ReadHeaderPassword(CryptResources& resources) {
    const std::optional<std::u16string> storedPassword =
        GetUtf16(resources.header.data() + kHeaderPasswordOffset, kHeaderPasswordUnits);
    if (!storedPassword || *storedPassword != resources.widePassword)
        return kDecryptWrongPassword;
    return kDecryptOk;
}

int CKorvaneCrypter::MeasureDataArea(const std::string& containerPath, CryptResources& resources) {
    // The data area ends at the trailer when the trailer was verified and
    // left in place, otherwise at the end of the file.
    std::uint64_t dataEnd = resources.containerSize;
    if (resources.verifiedPath == containerPath && dataEnd >= 4)
        dataEnd -= 4;
    if (dataEnd < kDataOffset + kAesBlockSize || (dataEnd - kDataOffset) % kAesBlockSize != 0) {
        resources.refusal = CryptResources::Refusal::DataAreaNotWhole;
        return kDecryptInvalidContainer;
    }
    resources.dataSize = dataEnd - kDataOffset;
    return kDecryptOk;
}

int CKorvaneCrypter::ReadHeaderName(const std::string& containerPath, CryptResources& resources) {
    resources.nameRule =
        JudgeStoredName(GetUtf16(resources.header.data() + kHeaderNameOffset, kHeaderNameUnits),
                        containerPath, &resources.storedName);
    switch (resources.nameRule) {
        case StoredNameRule::Accepted:
            return kDecryptOk;
        case StoredNameRule::TooLong:
            // No terminator: a name longer than 519 units.
            resources.refusal = CryptResources::Refusal::StoredName;
            return kDecryptMissingArgument;
        default:
            resources.refusal = CryptResources::Refusal::StoredName;
            return kDecryptInvalidContainer;
    }
}

int CKorvaneCrypter::CreateDecryptOutput(const std::string& containerPath, ProgressSink* progress,
                                         CryptResources& resources) {
    // The placement's folder: the caller's, or (the path form) the folder
    // part of the placement path, opened here once and held.
    std::string placementText;
    if (resources.placement != nullptr) {
        placementText = resources.placement->Path() == "/" ? "" : resources.placement->Path();
    } else {
        if (platform::LastSeparator(resources.placementPath) == std::string::npos) {
            WriteLog("### Failed to creating output file path CKorvaneCrypter::DecryptFile",
                     nullptr, nullptr, 0);
            return kDecryptNoOutput;
        }
        placementText = platform::FolderPart(resources.placementPath);
    }
    std::string& path = resources.path;
    path = platform::JoinPath(placementText, resources.storedName);
    outputPath = path;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        WriteLog("### Failed to create output file path CKorvaneCryptDlg::DecryptFile", nullptr,
                 nullptr, 0);
        return kDecryptNoOutput;
    }
    if (resources.placement == nullptr) {
        resources.ownPlacement = OpenFolderOf(placementText, resources.folderFailure);
        if (!resources.ownPlacement.IsOpen())
            return kDecryptNoOutput;
        resources.placement = &resources.ownPlacement;
    }
    const platform::Folder* folder = resources.placement;
    std::string folderText = placementText;
    std::string name = resources.storedName;
    DecryptedFile& made = resources.made;
    made.restoredName = RestoredPathOf(name);
    if (folder->Exists(made.restoredName)) {
        // No resolver is no answer: an older answer is never left in force.
        ExistingOutputResolver* resolver = progress ? progress->OutputResolver() : nullptr;
        saveAsPath = resolver != nullptr ? resolver->ResolveExistingOutput(path) : std::string();
        if (saveAsPath.empty()) {
            WriteLog(
                ">>> Failed Decryption cancelled by user during saveAs in "
                "CKorvaneCrypter::DecryptFile [File: %s]",
                containerPath.c_str(), nullptr, 2);
            return kDecryptNoOutput;
        }
        // An answer of the name itself (freed meanwhile, or to be replaced),
        // or of another name in the container's folder, stays in the
        // placement folder already held; only another folder is reached now.
        const std::string answerFolder = platform::FolderOf(saveAsPath);
        const bool sameName = saveAsPath == RestoredPathOf(path) ||
                              answerFolder == platform::FolderOf(containerPath) ||
                              answerFolder == (placementText.empty() ? "/" : placementText);
        path = saveAsPath + ".tmp";
        outputPath = path;
        if (!sameName) {
            // The answer's folder, reached as it is now and held from here on.
            folderText = answerFolder;
            resources.answerFolder = OpenFolderOf(folderText, resources.folderFailure);
            resources.answerFolder.ActAs(resources.placement->ActingAs());
            if (folderText == "/")
                folderText.clear();
            if (!resources.answerFolder.IsOpen())
                return kDecryptNoOutput;
            folder = &resources.answerFolder;
        }
        name = platform::NamePart(path);
        made.restoredName = platform::NamePart(saveAsPath);
    }
    made.restoredFolder = folder->Duplicate();
    restoredPath = RestoredPathOf(path);
    if (resources.redirect) {
        const std::optional<std::string> redirected = GetFileNamePart(path);
        if (!redirected)
            return kDecryptReadWriteFailed;
        name = *redirected;
        if (resources.redirectFolder == nullptr) {
            folderText = resources.redirectPath;
            path = folderText + "/" + name;
            outputPath = path;
            platform::Failure why;
            resources.ownRedirect = platform::Folder::OpenResolved(folderText, std::nullopt, &why);
            if (!resources.ownRedirect.IsOpen())
                resources.folderFailure = why;
            if (!resources.ownRedirect.IsOpen())
                return kDecryptNoOutput;
            resources.redirectFolder = &resources.ownRedirect;
        } else {
            folderText =
                resources.redirectFolder->Path() == "/" ? "" : resources.redirectFolder->Path();
            path = folderText + "/" + name;
            outputPath = path;
        }
        folder = resources.redirectFolder;
    }
    resources.output = CreateOutputExclusive(*folder, name);
    const std::optional<platform::FileInfo> info = resources.output.Info();
    if (!resources.output.IsOpen() || !info)
        return kDecryptNoOutput;
    path = folderText + "/" + name;
    outputPath = path;
    made.folder = folder->Duplicate();
    made.name = name;
    resources.removeOnFailure.Arm(folder->Duplicate(), name, info->identity);
    return kDecryptOk;
}

int CKorvaneCrypter::DecryptDataArea(ProgressSink* progress, CryptResources& resources,
                                     PlainSink& output) {
    // The last kMarkerWindow decrypted bytes are held back until the next
    // chunk shows whether they hold the end of the file.
    BlockReader reader(*resources.in, resources.readBuffer);
    const AesSchedule& schedule = *resources.schedule;
    const std::uint64_t dataSize = resources.dataSize;
    std::vector<std::uint8_t>& work = resources.work;
    work.assign(kMarkerWindow + kChunkSize, 0);
    std::size_t pending = 0;
    std::uint64_t total = 0;
    while (total < dataSize) {
        if (progress != nullptr)
            progress->PassChunkGate();
        if (cancelRequested)
            return kDecryptCancelled;
        KORVANE_FAULT_POINT("DecryptFile");
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, dataSize - total));
        if (reader.Read(work.data() + pending, wanted) != static_cast<long long>(wanted))
            return kDecryptReadWriteFailed;
        total += wanted;
        ReportProgress(decryptPercent_, total, dataSize, progress);
        CbcDecrypt(work.data() + pending, static_cast<std::uint32_t>(wanted / kAesBlockSize),
                   schedule, resources.chain.data());
        const std::size_t available = pending + wanted;
        if (total < dataSize) {
            const std::size_t ready = available - std::min(available, kMarkerWindow);
            if (!output.Write(work.data(), ready))
                return kDecryptReadWriteFailed;
            std::memmove(work.data(), work.data() + ready, available - ready);
            pending = available - ready;
            continue;
        }
        // Final chunk: the file ends before the last marker in the final 20 bytes.
        const std::optional<std::size_t> end = FindEndMarker(work.data(), available);
        if (!end) {
            resources.refusal = CryptResources::Refusal::NoEndMarker;
            return kDecryptInvalidContainer;
        }
        if (!output.Write(work.data(), *end) || !output.End())
            return kDecryptReadWriteFailed;
    }
    return kDecryptOk;
}

// The version routines commit to the crypter's fields only at their end, so a
// fault leaves currentVersion as it was.
void CKorvaneCrypter::GetDataEncVersionSEH() {
    // Owned here, not by the guarded body, so a fault frees them too.
    std::string key;
    std::optional<std::string> text;
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CKorvaneCrypter::GetDataEncVersionSEH"}, [&] {
            key = support::ProductKey();
            if (!platform::reg::KeyExists(key)) {
                WriteLog("### Failed in CKorvaneCrypter::GetDataEncVersionSEH::RegOpenKeyEx",
                         nullptr, nullptr, 1);
                return;
            }
            text = support::ReadDataEncVersion(key);
            if (!text)
                return;
            KORVANE_FAULT_POINT("GetDataEncVersionSEH");
            versionText = *text;
            ConvertStringTODWORD(versionText);
        });
}

void CKorvaneCrypter::ConvertStringTODWORD(const std::string& text) {
    std::string copy;
    support::RunLogged(support::Trap::Faults,
                       {"### Exception in CKorvaneCrypter::ConvertStringTODWORD"}, [&] {
                           KORVANE_FAULT_POINT("ConvertStringTODWORD");
                           copy = text;
                           ConvertStringTODWORDSEH(copy);
                       });
}

void CKorvaneCrypter::ConvertStringTODWORDSEH(const std::string& text) {
    support::RunLogged(
        support::Trap::Faults, {"### Exception in CKorvaneCrypter::ConvertStringTODWORDSEH"}, [&] {
            KORVANE_FAULT_POINT("ConvertStringTODWORDSEH");
            if (!ParseVersionNo(text)) {
                WriteLog(
                    "### Failed to Parse data envryption version no in "
                    "CKorvaneCrypter::ConvertStringTODWORDSEH",
                    nullptr, nullptr, 1);
                return;
            }
            currentVersion = (VersionPartValue(majorText) << 16) | VersionPartValue(minorText);
        });
}

bool CKorvaneCrypter::ParseVersionNo(const std::string& text) {
    bool parsed = false;
    std::vector<std::string> tokens;
    support::RunLogged(support::Trap::Faults, {"### Exception in CKorvaneCrypter::ParseVersionNo"},
                       [&] {
                           KORVANE_FAULT_POINT("ParseVersionNo");
                           tokens = VersionParts(text);
                           if (tokens.empty()) {
                               WriteLog("### No string to tokenize from dataencrypt logic no",
                                        nullptr, nullptr, 1);
                               return;
                           }
                           majorText = tokens[0];
                           if (tokens.size() < 2) {
                               WriteLog("### No string to tokenize from dataencrypt version no",
                                        nullptr, nullptr, 1);
                               return;
                           }
                           minorText = tokens[1];
                           parsed = true;
                       });
    return parsed;
}

void CKorvaneCrypter::CovertDataVersionNoDWORDToString() {
    support::RunLogged(support::Trap::Faults,
                       {"### Exception in CKorvaneCrypter::CovertDataVersionNoDWORDToString()"},
                       [&] {
                           KORVANE_FAULT_POINT("CovertDataVersionNoDWORDToString");
                           containerVersionText = FormatVersionText(containerVersion);
                       });
}
