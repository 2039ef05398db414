#include "engine/Checksum.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/Crypter.h"
#include "platform/File.h"
#include "platform/Ini.h"
#include "platform/ProgramDir.h"
#include "platform/Text.h"
#include "support/Log.h"

namespace engine {

namespace {

constexpr std::size_t kReadBufferSize = 256 * 1024;  // even, so only the last piece can be odd
constexpr std::size_t kTrailerSize = 4;
constexpr std::size_t kCountBufferUnits = 256;

std::uint64_t Fold(std::uint64_t sum) {
    while ((sum >> 16) != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

// The little-endian 16-bit words of p[0..size) (size even) summed into a
// number with the same ones' complement sum: eight bytes at a time, the carry
// out of 64 bits added back in (2^64 and 2^16 are both 1 modulo 0xFFFF), and
// zero only when every word is.
std::uint64_t SumWords(const std::uint8_t* p, std::size_t size) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, sizeof v);
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap64(v);
        sum += v;
        sum += sum < v ? 1 : 0;
    }
    sum = (sum & 0xFFFFFFFF) + (sum >> 32);
    for (; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(p[i] | (p[i + 1] << 8));
    return sum;
}

// Checksum of the file's first `length` bytes; nullopt when they cannot all be
// read.
std::optional<std::uint32_t> ChecksumOfPrefix(platform::File& file, std::uint64_t length) {
    if (!file.Seek(0))
        return std::nullopt;
    // No larger than the prefix: a job of many small files would otherwise
    // map and clear a large buffer for each one.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBufferSize, length)));
    RunningChecksum sum;
    std::uint64_t remaining = length;
    while (remaining > 0) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadBufferSize, remaining));
        if (file.Read(buffer.data(), wanted) != static_cast<long long>(wanted))
            return std::nullopt;
        sum.Add(buffer.data(), wanted);
        remaining -= wanted;
    }
    return sum.Value();
}

bool WriteLe32(platform::File& file, std::uint32_t value) {
    const std::uint8_t bytes[kTrailerSize] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return file.WriteAll(bytes, kTrailerSize);
}

std::optional<std::uint32_t> ReadLe32At(platform::File& file, std::uint64_t position) {
    std::uint8_t bytes[kTrailerSize];
    if (!file.Seek(position) || file.Read(bytes, kTrailerSize) != kTrailerSize)
        return std::nullopt;
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// True when the file ends with the checksum of everything in front of it.
bool HasValidTrailer(platform::File& file, std::uint64_t size) {
    if (size < kTrailerSize)
        return false;
    const std::optional<std::uint32_t> stored = ReadLe32At(file, size - kTrailerSize);
    const std::optional<std::uint32_t> computed = ChecksumOfPrefix(file, size - kTrailerSize);
    return stored && computed && *stored == *computed;
}

// Why sealing failed: the container's last failed call, while `operation`;
// `otherwise` when no call failed (the container ended before its size).
void TellSealFailure(platform::Failure* why, const char* operation, const std::string& path,
                     const platform::File& file,
                     const char* otherwise = "The container ends early") {
    if (why == nullptr)
        return;
    *why = file.LastError() != 0 ? platform::SystemFailure(operation, path, file.LastError())
                                 : platform::LibraryFailure(operation, path, otherwise);
}

// Appends `sum` at `size` and flushes the container: the caller deletes the
// original next, so the sealed container must be on disk first.
int AppendTrailerAndSync(platform::File& file, std::uint64_t size, std::uint32_t sum,
                         platform::Failure* why, const std::string& path) {
    if (!file.Seek(size) || !WriteLe32(file, sum)) {
        TellSealFailure(why, "writing", path, file);
        file.Truncate(size);
        WriteLog("### Failed to write the checksum in WriteCheckSumTrailer", nullptr, nullptr, 2);
        return 1;
    }
    if (!file.Sync()) {
        TellSealFailure(why, "flushing", path, file);
        WriteLog("### Failed to flush the container in WriteCheckSumTrailer", nullptr, nullptr, 2);
        return 1;
    }
    return 0;
}

}  // namespace

void RunningChecksum::Add(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    // An odd length so far: this byte is the high half of a word begun before.
    if ((length_ & 1) != 0 && size > 0) {
        sum_ += static_cast<std::uint32_t>(data[0]) << 8;
        i = 1;
    }
    const std::size_t words = (size - i) & ~std::size_t{1};
    sum_ = Fold(sum_ + Fold(SumWords(data + i, words)));
    i += words;
    if (i < size)
        sum_ += data[i];
    sum_ = Fold(sum_);
    length_ += size;
}

std::uint32_t RunningChecksum::Value() const {
    return static_cast<std::uint32_t>(Fold(sum_)) + static_cast<std::uint32_t>(length_);
}

std::uint32_t ComputeFileCheckSum(const std::string& path) {
    platform::File file = platform::File::Open(path, platform::OpenMode::Read);
    if (!file.IsOpen())
        return 0;
    const std::optional<std::uint64_t> size = file.Size();
    if (!size)
        return 0;
    return ChecksumOfPrefix(file, *size).value_or(0);
}

int WriteCheckSumTrailer(const std::string& containerPath) {
    platform::File file =
        platform::File::Open(containerPath, platform::OpenMode::ReadWriteNoFollow);
    if (!file.IsOpen())
        return 1;
    return WriteCheckSumTrailer(file);
}

int WriteCheckSumTrailer(platform::File& file) {
    return WriteCheckSumTrailer(file, std::nullopt);
}

int WriteCheckSumTrailer(platform::File& file, const std::optional<WrittenContainer>& written,
                         platform::Failure* why, const std::string& path) {
    if (!file.IsOpen()) {
        TellSealFailure(why, "opening", path, file, "The container is not open");
        return 1;
    }
    const std::optional<std::uint64_t> size = file.Size();
    if (!size) {
        TellSealFailure(why, "reading", path, file);
        WriteLog("### Failed to compute the checksum in WriteCheckSumTrailer", nullptr, nullptr, 2);
        return 1;
    }
    const std::optional<platform::FileInfo> info = file.Info();
    if (written && info && info->identity == written->identity && *size == written->length)
        return AppendTrailerAndSync(file, *size, written->checksum, why, path);
    // A trailer made from an unreadable container would lock it for ever.
    const std::optional<std::uint32_t> sum = ChecksumOfPrefix(file, *size);
    if (!sum) {
        TellSealFailure(why, "reading", path, file);
        WriteLog("### Failed to compute the checksum in WriteCheckSumTrailer", nullptr, nullptr, 2);
        return 1;
    }
    return AppendTrailerAndSync(file, *size, *sum, why, path);
}

namespace {

int AppendTrailer(platform::File& file, std::uint32_t value) {
    const std::optional<std::uint64_t> size = file.Size();
    if (!size || !file.Seek(*size))
        return 2;
    if (!WriteLe32(file, value)) {
        file.Truncate(*size);
        return 2;
    }
    return 0;
}

}  // namespace

int AddCheckSum(const std::string& containerPath, std::uint32_t value) {
    platform::File file =
        platform::File::Open(containerPath, platform::OpenMode::ReadWriteNoFollow);
    if (!file.IsOpen())
        return 1;
    const std::optional<std::uint64_t> size = file.Size();
    if (!size || !file.Seek(*size))
        return 2;
    if (!WriteLe32(file, value)) {
        file.Truncate(*size);
        return 2;
    }
    return file.Close() ? 0 : 2;
}

int VerifyAndRemoveCheckSum(CKorvaneCrypter& crypter, const std::string& containerPath) {
    crypter.verifiedContainerPath.clear();
    // Read only: the trailer stays in place, so a read-only container verifies too.
    platform::File file = platform::File::Open(containerPath, platform::OpenMode::ReadNoFollow);
    if (!file.IsOpen())
        return kVerifyCannotOpen;
    return VerifyAndRemoveCheckSum(crypter, containerPath, file);
}

TrailerCheck CheckTrailer(platform::File& file) {
    TrailerCheck check;
    if (!file.IsOpen())
        return check;
    const std::optional<std::uint64_t> size = file.Size();
    const std::optional<platform::FileInfo> info = file.Info();
    if (!size || !info)
        return check;
    check.size = *size;
    check.identity = info->identity;
    if (*size == 0) {
        check.code = kVerifyEmpty;
        return check;
    }
    if (*size < kTrailerSize) {
        check.code = kVerifyMismatch;
        return check;
    }
    check.stored = ReadLe32At(file, *size - kTrailerSize);
    if (!check.stored)
        return check;
    // A checksum that cannot be computed counts as 0, as it always has.
    const std::uint32_t computed = ChecksumOfPrefix(file, *size - kTrailerSize).value_or(0);
    check.code = computed == *check.stored ? kVerifyOk : kVerifyMismatch;
    return check;
}

int VerifyAndRemoveCheckSum(CKorvaneCrypter& crypter, const std::string& containerPath,
                            platform::File& file) {
    crypter.verifiedContainerPath.clear();
    crypter.verifiedContainerIdentity.reset();
    const TrailerCheck check = CheckTrailer(file);
    if (check.stored)
        crypter.trailerChecksum = *check.stored;
    if (check.code != kVerifyOk)
        return check.code;
    // The trailer stays; the crypter's next decryption of this file stops before it.
    crypter.verifiedContainerPath = containerPath;
    crypter.verifiedContainerIdentity = check.identity;
    return kVerifyOk;
}

int RestoreCheckSum(const std::string& containerPath, std::uint32_t value) {
    // One descriptor for the test and the append, so both see the same file.
    platform::File file =
        platform::File::Open(containerPath, platform::OpenMode::ReadWriteNoFollow);
    if (!file.IsOpen())
        return 1;
    return RestoreCheckSum(file, value);
}

int RestoreCheckSum(platform::File& file, std::uint32_t value) {
    if (!file.IsOpen())
        return 1;
    const std::optional<std::uint64_t> size = file.Size();
    if (!size)
        return 1;
    if (HasValidTrailer(file, *size))
        return 0;
    return AppendTrailer(file, value);
}

namespace {

constexpr char kRecordOpenFailed[] =
    ">>> Failed during FAILDINTIGRITYINFO.INI file open for write "
    "CKorvaneCryptDlg::AddFileInfoToINI";
constexpr char kRecordCreateFailed[] =
    ">>> Failed during FAILDINTIGRITYINFO.INI file creation in CKorvaneCryptDlg::AddFileInfoToINI";

// The record file's bytes; nullopt when it exists but cannot be read.
std::optional<std::string> ReadRecordFile(const std::string& path, bool& exists) {
    int error = 0;
    platform::File file = platform::File::Open(path, platform::OpenMode::ReadNoFollow, &error);
    exists = file.IsOpen() || error != ENOENT;
    if (!file.IsOpen())
        return exists ? std::nullopt : std::optional<std::string>(std::string());
    std::string data;
    std::vector<char> buffer(8192);
    for (;;) {
        const long long n = file.Read(buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return data;
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Writes `data` to a new file beside `path`, flushes it and renames it over
// `path`: readers see the old file or the new one, never a part of either.
bool ReplaceFile(const std::string& path, const std::string& data) {
    for (int n = 0; n < 100; ++n) {
        const std::string temporary = path + ".~" + std::to_string(n);
        int error = 0;
        platform::File file =
            platform::File::Open(temporary, platform::OpenMode::CreateNew, &error, 0644);
        if (!file.IsOpen()) {
            if (error == EEXIST)
                continue;
            return false;
        }
        const bool written = file.WriteAll(data.data(), data.size()) && file.Sync() &&
                             file.Close() && platform::RenameReplace(temporary, path);
        if (!written) {
            platform::RemoveFile(temporary);
            return false;
        }
        platform::SyncParentFolder(path);
        return true;
    }
    return false;
}

}  // namespace

void AddFileInfoToINI(const std::string& containerPath, std::uint32_t checksum) {
    try {
        const std::string folder = platform::ProgramFolder();
        if (folder.empty()) {
            WriteLog(">>> Exception in GetModulePath in AddFileInfoToINI", nullptr, nullptr, 2);
            return;
        }
        const std::string recordFile = folder + "/" + kIntegrityRecordFile;
        // The record only grows: the new contents are made in memory and
        // replace the file in one step, so a full disk or a kill at any moment
        // leaves the records written before. One job runs at a time (the
        // single-instance lock), so no other writer takes turns with this one.
        bool exists = false;
        std::optional<std::string> data = ReadRecordFile(recordFile, exists);
        if (!data) {
            WriteLog(kRecordOpenFailed, nullptr, nullptr, 2);
            return;
        }
        if (data->empty()) {
            // A new file starts as a text-mode stream writes "[%s]\n" and "%s = 0\n".
            *data = std::string("[") + kIntegrityRecordSection + "]\r\n" + kIntegrityRecordCount +
                    " = 0\r\n";
        }
        const std::string count = platform::ini::GetStringFrom(
            *data, kIntegrityRecordSection, kIntegrityRecordCount, "", kCountBufferUnits);
        const std::uint32_t number =
            static_cast<std::uint32_t>(platform::ParseScanfUnsigned(count)) + 1;
        std::string updated =
            platform::ini::WithString(*data, kIntegrityRecordSection, kIntegrityRecordCount,
                                      std::to_string(static_cast<std::int32_t>(number)));
        // "%lu=%s|%lu,%lu \r\n" through a text-mode stream: the LF becomes CR LF.
        updated += std::to_string(number) + "=" + containerPath + "|" + std::to_string(checksum) +
                   ",0 \r\r\n";
        if (!ReplaceFile(recordFile, updated))
            WriteLog(exists ? kRecordOpenFailed : kRecordCreateFailed, nullptr, nullptr, 2);
    } catch (...) {
        WriteLog(">>> Exception in GetModulePath in AddFileInfoToINI", nullptr, nullptr, 2);
    }
}

}  // namespace engine
