#include "operations/Compressor.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "FirstEntry.h"
#include "operations/EntryInflater.h"
#include "operations/ParallelDeflate.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "support/Log.h"

namespace {

constexpr const char* kCreateFailed = "### Exception in CKorvaneCompressor::CreateArchive";
constexpr const char* kExtractFailed = "### Exception in CKorvaneCompressor::ExtractArchive";

// ZIP "version made by": host system in the high byte, APPNOTE version in the low one.
constexpr unsigned long kHostUnix = 3;
constexpr unsigned long kDosReadOnly = 0x01;
constexpr unsigned long kFlagUtf8Name = 0x800;
// A Unix host's file type in the high bits of the mode it records.
constexpr unsigned long kUnixRegular = 0100000;

// minizip's file functions routed through platform::File, so that every byte of
// an archive goes where the rest of the program's writes go (and test faults apply).
using IoContext = ArchiveIoState;

void Note(void* opaque, const char* operation, const std::string& path,
          platform::SystemError error) {
    auto* context = static_cast<IoContext*>(opaque);
    if (context != nullptr && !context->failure)
        context->failure = platform::SystemFailure(operation, path, error);
}

// minizip reads the headers a byte or a field at a time: reads go through a
// small buffer so that each is not a system call.
struct IoStream {
    static constexpr std::size_t kReadAhead = 4096;

    platform::File file;
    std::string path;
    bool failed = false;
    bool writeFailed = false;  // no more is written (WriteStream)
    unsigned char ahead[kReadAhead] = {};
    std::size_t aheadAt = 0;   // next unread byte in `ahead`
    std::size_t aheadEnd = 0;  // bytes held in `ahead`

    std::size_t Buffered() const { return aheadEnd - aheadAt; }
    void DropAhead() { aheadAt = aheadEnd = 0; }
};

voidpf OpenStream(voidpf opaque, const void* filename, int mode) {
    if (filename == nullptr)
        return nullptr;
    platform::OpenMode openMode;
    if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        // Archives are always written as new files: never replace or follow
        // whatever may already sit at the name.
        openMode = platform::OpenMode::CreateNew;
    } else if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        openMode = platform::OpenMode::ReadNoFollow;
    } else {
        return nullptr;
    }
    auto* context = static_cast<IoContext*>(opaque);
    const std::string path = static_cast<const char*>(filename);
    platform::SystemError error;
    platform::File file;
    if (context != nullptr && context->given != nullptr) {
        file = std::move(*context->given);
        if (!file.IsOpen())
            error = platform::SystemError::Of(platform::ErrorKind::Closed);
    } else {
        file = platform::File::Open(path, openMode, &error);
    }
    if (!file.IsOpen()) {
        Note(context, openMode == platform::OpenMode::CreateNew ? "creating" : "opening", path,
             error);
        return nullptr;
    }
    auto* stream = new (std::nothrow) IoStream{std::move(file), path};
    if (context != nullptr) {
        context->created = openMode == platform::OpenMode::CreateNew && context->given == nullptr;
        context->file = stream != nullptr ? &stream->file : nullptr;
    }
    return stream;
}

uLong ReadStream(voidpf opaque, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<IoStream*>(stream);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (s->Buffered() == 0) {
            const std::size_t left = size - done;
            // Large reads go straight to the caller.
            unsigned char* into = left >= IoStream::kReadAhead ? out + done : s->ahead;
            const std::size_t want = left >= IoStream::kReadAhead ? left : IoStream::kReadAhead;
            const long long n = s->file.Read(into, want);
            if (n < 0) {
                s->failed = true;
                Note(opaque, "reading", s->path, s->file.LastError());
                return 0;
            }
            if (n == 0)
                break;
            if (into != s->ahead) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            s->aheadAt = 0;
            s->aheadEnd = static_cast<std::size_t>(n);
        }
        const std::size_t take = std::min<std::size_t>(s->Buffered(), size - done);
        std::memcpy(out + done, s->ahead + s->aheadAt, take);
        s->aheadAt += take;
        done += take;
    }
    return static_cast<uLong>(done);
}

uLong WriteStream(voidpf opaque, voidpf stream, const void* buffer, uLong size) {
    // Once a write failed nothing more is written, yet minizip is told every
    // write went through: told of a failure while it opens an entry, it
    // would drop that entry's records without freeing them. The archive
    // fails all the same: its writer asks the recorded failure after each
    // call, and the file is never used.
    auto* s = static_cast<IoStream*>(stream);
    if (s->writeFailed)
        return size;
    if (s->file.Write(buffer, size) != size) {
        s->failed = s->writeFailed = true;
        Note(opaque, "writing", s->path, s->file.LastError());
    }
    return size;
}

ZPOS64_T TellStream(voidpf, voidpf stream) {
    auto* s = static_cast<IoStream*>(stream);
    auto position = s->file.Position();
    if (!position) {
        s->failed = true;
        return static_cast<ZPOS64_T>(-1);
    }
    return *position - s->Buffered();
}

long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<IoStream*>(stream);
    std::optional<std::uint64_t> base;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = s->file.Position();
            if (base)
                *base -= s->Buffered();
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = s->file.Size();
            break;
        default:
            return -1;
    }
    s->DropAhead();
    // Offsets from the current position or the end may be negative (two's complement).
    if (!base || !s->file.Seek(*base + offset))
        return -1;
    return 0;
}

int CloseStream(voidpf opaque, voidpf stream) {
    auto* s = static_cast<IoStream*>(stream);
    auto* context = static_cast<IoContext*>(opaque);
    if (context != nullptr && context->given != nullptr) {
        // The caller's file goes back to the caller, still open.
        const bool ok = !s->failed;
        *context->given = std::move(s->file);
        context->file = nullptr;
        delete s;
        return ok ? 0 : -1;
    }
    const bool closed = s->file.Close();
    if (!closed)
        Note(opaque, "closing", s->path, s->file.LastError());
    bool ok = closed && !s->failed;
    delete s;
    return ok ? 0 : -1;
}

int StreamError(voidpf, voidpf stream) {
    return static_cast<IoStream*>(stream)->failed ? 1 : 0;
}

zlib_filefunc64_def FileFunctions(IoContext* context) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = ReadStream;
    functions.zwrite_file = WriteStream;
    functions.ztell64_file = TellStream;
    functions.zseek64_file = SeekStream;
    functions.zclose_file = CloseStream;
    functions.zerror_file = StreamError;
    functions.opaque = context;
    return functions;
}

// MS-DOS date and time (local time, 2-second steps, 1980 to 2107) of a time stamp.
unsigned long DosDateTime(std::time_t when) {
    // A time the system cannot break down comes back as year 0.
    const platform::LocalTime t = platform::ToLocal(static_cast<std::int64_t>(when));
    if (t.year < 1980) {
        return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    }
    if (t.year > 2107) {
        return (127ul << 25) | (12ul << 21) | (31ul << 16) | (23ul << 11) | (59ul << 5) | 29ul;
    }
    return (static_cast<unsigned long>(t.year - 1980) << 25) |
           (static_cast<unsigned long>(t.month) << 21) | (static_cast<unsigned long>(t.day) << 16) |
           (static_cast<unsigned long>(t.hour) << 11) |
           (static_cast<unsigned long>(t.minute) << 5) | (static_cast<unsigned long>(t.second) / 2);
}

// The entry's time stamp, which the ZIP format records as local time.
std::time_t EntryTime(const tm_unz& date) {
    std::tm t{};
    t.tm_year = static_cast<int>(date.tm_year) - 1900;
    t.tm_mon = static_cast<int>(date.tm_mon);
    t.tm_mday = static_cast<int>(date.tm_mday);
    t.tm_hour = static_cast<int>(date.tm_hour);
    t.tm_min = static_cast<int>(date.tm_min);
    t.tm_sec = static_cast<int>(date.tm_sec);
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A file system that refuses time stamps must not cost the restored data.
void RestoreTime(platform::File& file, const tm_unz& date) {
    std::time_t when = EntryTime(date);
    if (when == static_cast<std::time_t>(-1))
        return;
    (void)file.SetModifiedTime(static_cast<std::int64_t>(when));
}

bool HasNonAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80)
            return true;
    }
    return false;
}

// Permission bits the entry asks for: the Unix mode when a Unix tool wrote it,
// otherwise everything but write access for a DOS read-only entry.
std::uint32_t EntryPermissions(const unz_file_info64& info) {
    const auto unixMode = static_cast<std::uint32_t>(info.external_fa >> 16) & 0777;
    if ((info.version >> 8) == kHostUnix && unixMode != 0)
        return unixMode;
    return (info.external_fa & kDosReadOnly) ? 0555 : 0777;
}

// The entry's rights, less the file-creation mask and less any execute right
// the container lacks; set-id and sticky bits are never restored. Without a
// container every execute right the entry records may stay.
bool RestorePermissions(platform::File& file, const unz_file_info64& info,
                        const platform::Permissions* container) {
    const platform::Permissions limit =
        container != nullptr ? *container : platform::Permissions::FromArchiveBits(0777);
    return file.SetPermissions(
        platform::Permissions::FromArchiveBits(EntryPermissions(info)).RestoredUnder(limit));
}

// The restored file is written in large blocks and handed to storage as it
// grows, so the flush before it takes its name finds little left to do.
class RestoredFileWriter {
  public:
    explicit RestoredFileWriter(platform::File& file) : file_(file) {}

    bool Write(const unsigned char* data, std::size_t size) {
        if (size == 0)
            return true;
        if (!file_.WriteAll(data, size))
            return false;
        written_ += size;
        if (written_ - startedUpTo_ >= kWriteBehindStep) {
            file_.StartWriteBack(startedUpTo_, written_ - startedUpTo_);
            startedUpTo_ = written_;
        }
        return true;
    }

  private:
    static constexpr std::uint64_t kWriteBehindStep = 8 * 1024 * 1024;
    platform::File& file_;
    std::uint64_t written_ = 0;
    std::uint64_t startedUpTo_ = 0;
};

}  // namespace

void ArchiveCounters::ResetProgress() {
    chunkSize = 0;
    chunksDone = 0;
    busy = 0;
}

CKorvaneCompressor::~CKorvaneCompressor() {
    CloseArchive();
}

// Reads one entry's stored bytes straight from the archive in large blocks
// once minizip has found them: minizip's own raw reads go in small pieces,
// each with a seek and a CRC nobody uses.
class CKorvaneCompressor::RawEntryReader {
  public:
    // The block is no larger than the entry's bytes and is not cleared first:
    // a job of many small files would otherwise map and clear a large buffer
    // for each one.
    RawEntryReader(platform::File& file, std::uint64_t offset, std::uint64_t size)
        : file_(file),
          offset_(offset),
          left_(size),
          buffer_(std::make_unique_for_overwrite<unsigned char[]>(
              static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kRawBlock)))) {}

    // The next block; empty at the end of the entry; nullopt when the file
    // cannot be read or ends before the entry does.
    std::optional<std::pair<const unsigned char*, std::size_t>> Next() {
        if (left_ == 0)
            return std::pair<const unsigned char*, std::size_t>{buffer_.get(), 0};
        if (!positioned_) {
            if (!file_.Seek(offset_))
                return std::nullopt;
            positioned_ = true;
        }
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kRawBlock, left_));
        if (file_.Read(buffer_.get(), wanted) != static_cast<long long>(wanted))
            return std::nullopt;
        left_ -= wanted;
        return std::pair<const unsigned char*, std::size_t>{buffer_.get(), wanted};
    }

    // Larger blocks would push a silent job past its memory ceiling.
    static constexpr std::size_t kRawBlock = 256 * 1024;

  private:
    platform::File& file_;
    std::uint64_t offset_;
    std::uint64_t left_;
    std::unique_ptr<unsigned char[]> buffer_;
    bool positioned_ = false;
};

bool CKorvaneCompressor::IsArchiveOpen() const {
    return zipHandle_ != nullptr || unzipHandle_ != nullptr;
}

void CKorvaneCompressor::CloseArchive() {
    if (zipHandle_ != nullptr) {
        zipClose(static_cast<zipFile>(zipHandle_), nullptr);
        zipHandle_ = nullptr;
    }
    if (unzipHandle_ != nullptr) {
        readFile_ = nullptr;
        unzClose(static_cast<unzFile>(unzipHandle_));
        unzipHandle_ = nullptr;
    }
}

bool CKorvaneCompressor::OpenArchiveForReading(const std::string& archivePath,
                                               platform::File* given) {
    if (IsArchiveOpen())
        return false;
    io_ = ArchiveIoState{};
    io_.given = given;
    zlib_filefunc64_def functions = FileFunctions(&io_);
    unzipHandle_ = unzOpen2_64(archivePath.c_str(), &functions);
    if (unzipHandle_ == nullptr)
        return Fail(platform::LibraryFailure("opening", archivePath, "Not a readable ZIP archive"));
    readFile_ = io_.file;
    return true;
}

std::optional<std::uint64_t> CKorvaneCompressor::FirstEntrySize(const std::string& archivePath) {
    platform::File archive = platform::File::Open(archivePath, platform::OpenMode::ReadNoFollow);
    if (!archive.IsOpen()) {
        lastFailure.reset();
        return std::nullopt;
    }
    return FirstEntrySize(archive, archivePath);
}

std::optional<std::uint64_t> CKorvaneCompressor::FirstEntrySize(platform::File& archive,
                                                                const std::string& archivePath) {
    lastFailure.reset();
    if (IsArchiveOpen())
        return std::nullopt;
    if (!OpenArchiveForReading(archivePath, &archive)) {
        if (io_.failure)
            lastFailure = io_.failure;  // reading the archive failed first
        return std::nullopt;
    }
    std::optional<std::uint64_t> size;
    auto unzip = static_cast<unzFile>(unzipHandle_);
    unz_file_info64 info{};
    if (unzGoToFirstFile(unzip) == UNZ_OK &&
        unzGetCurrentFileInfo64(unzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
        size = info.uncompressed_size;
    } else {
        Fail(platform::LibraryFailure("reading", archivePath, "The archive holds no entry"));
    }
    if (!size && io_.failure)
        lastFailure = io_.failure;  // reading the archive failed first
    CloseArchive();
    return size;
}

void CKorvaneCompressor::StartSteps() {
    archiveCounters.chunkSize = kChunkSize;
    archiveCounters.chunksDone = 0;
}

void CKorvaneCompressor::CountStep() {
    archiveCounters.chunksDone.fetch_add(1);
    if (stepHook_)
        stepHook_();
}

bool CKorvaneCompressor::CreateArchive(const std::string& archivePath,
                                       const std::string& sourcePath,
                                       const platform::FileIdentity* expected) {
    archiveCounters.abortRequested = 0;
    lastFailure.reset();
    archivedSource = platform::File();
    if (IsArchiveOpen())
        return false;
    // The source is opened first, so an unreadable source leaves no archive
    // behind; a link is never followed.
    platform::SystemError openError;
    platform::File source =
        platform::File::Open(sourcePath, platform::OpenMode::ReadNoFollow, &openError);
    if (!source.IsOpen()) {
        Fail(platform::SystemFailure("opening", sourcePath, openError));
        return CreateFailed();
    }
    const std::optional<platform::FileInfo> info = source.Info();
    if (expected != nullptr && (!info || info->identity != *expected)) {
        Fail(platform::LibraryFailure("opening", sourcePath, "Another file has taken its name"));
        return CreateFailed();
    }
    // Made exclusively in its folder, then written and closed through the
    // descriptor made: never opened by name again.
    const std::string name = platform::NamePart(archivePath);
    platform::Failure why;
    const platform::Folder folder =
        platform::Folder::OpenResolved(platform::FolderOf(archivePath), std::nullopt, &why);
    platform::File archive = folder.IsOpen() ? folder.Create(name, &why) : platform::File();
    if (!archive.IsOpen()) {
        Fail(why.error ? platform::SystemFailure("creating", archivePath, why.error)
                       : platform::LibraryFailure("creating", archivePath, why.Reason()));
        return CreateFailed();
    }
    const std::optional<platform::FileInfo> made = archive.Info();
    bool ok = CreateArchive(source, sourcePath, archive, archivePath);
    if (ok && !archive.Close()) {
        Fail(platform::SystemFailure("writing", archivePath, archive.LastError()));
        ok = CreateFailed();
    }
    if (ok) {
        archivedSource = std::move(source);
    } else if (made) {
        // A half-written archive is of no use to anyone; only the file this
        // call made is removed.
        archive = platform::File();
        folder.RemoveIfSame(name, made->identity);
    }
    return ok;
}

bool CKorvaneCompressor::CreateArchive(platform::File& source, const std::string& sourcePath,
                                       platform::File& archive, const std::string& archivePath) {
    archiveCounters.abortRequested = 0;
    lastFailure.reset();
    if (IsArchiveOpen())
        return false;
    bool ok = false;
    try {
        ok = WriteArchive(source, sourcePath, archive, archivePath);
    } catch (...) {
        ok = false;
    }
    return ok || CreateFailed();
}

bool CKorvaneCompressor::CreateFailed() {
    WriteLog(kCreateFailed, nullptr, nullptr, 2);
    if (io_.failure)
        lastFailure = io_.failure;  // the archive's own call failed first
    CloseArchive();
    if (lastFailure)
        WriteLog(lastFailure->LogLine(), 2);
    return false;
}

// What the steps of one WriteArchive hand on to the next.
struct CKorvaneCompressor::ArchiveWrite {
    platform::File& source;
    const std::string& sourcePath;
    platform::File& archive;
    const std::string& archivePath;
    platform::FileInfo sourceInfo;
    std::string entryName;
    zipFile zip = nullptr;
    std::uint64_t sizeIn = 0;  // what the deflater took and the CRC-32 of it
    uLong crc = 0;
};

namespace {

// The entry's local record: the source's time and rights, ZIP64 when it is
// large, a UTF-8 name flagged as such.
struct EntryRecord {
    zip_fileinfo info{};
    unsigned long versionMadeBy = 0;
    unsigned long flags = 0;
    int zip64 = 0;
};

EntryRecord RecordOf(const platform::FileInfo& source, const std::string& entryName,
                     std::uint64_t zip64Threshold) {
    EntryRecord record;
    record.zip64 = source.size >= zip64Threshold ? 1 : 0;
    record.info.dosDate = DosDateTime(static_cast<std::time_t>(source.modifiedTime));
    record.info.external_fa = ((kUnixRegular | source.permissions.ArchiveBits()) << 16) |
                              (source.permissions.OwnerMayWrite() ? 0 : kDosReadOnly);
    record.versionMadeBy = (kHostUnix << 8) | (record.zip64 ? 45 : 20);
    record.flags = HasNonAscii(entryName) ? kFlagUtf8Name : 0;
    return record;
}

}  // namespace

bool CKorvaneCompressor::WriteArchive(platform::File& source, const std::string& sourcePath,
                                      platform::File& archive, const std::string& archivePath) {
    io_ = ArchiveIoState{};
    ArchiveWrite write{source, sourcePath, archive, archivePath, {}, {}};
    return CheckArchiveSource(write) && OpenArchiveEntry(write) && DeflateSource(write) &&
           CloseArchiveEntry(write);
}

bool CKorvaneCompressor::CheckArchiveSource(ArchiveWrite& write) {
    platform::File& source = write.source;
    if (!source.IsOpen())
        return Fail(platform::SystemFailure("opening", write.sourcePath, source.LastError()));
    const std::optional<platform::FileInfo> info = source.Info();
    if (!info)
        return Fail(platform::SystemFailure("reading", write.sourcePath, source.LastError()));
    if (!info->regular)
        return Fail(
            platform::SystemFailure("opening", write.sourcePath, platform::ErrorKind::Invalid));
    if (!source.Seek(0))
        return Fail(platform::SystemFailure("reading", write.sourcePath, source.LastError()));
    write.sourceInfo = *info;
    write.entryName = platform::NamePart(write.sourcePath);
    return !write.entryName.empty();
}

bool CKorvaneCompressor::ZipFailed(const ArchiveWrite& write) {
    return Fail(platform::LibraryFailure("writing", write.archivePath, "minizip could not write"));
}

bool CKorvaneCompressor::OpenArchiveEntry(ArchiveWrite& write) {
    // minizip writes through the caller's file and gives it back open.
    io_.given = &write.archive;
    zlib_filefunc64_def functions = FileFunctions(&io_);
    zipHandle_ = zipOpen2_64(write.archivePath.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (zipHandle_ == nullptr)
        return ZipFailed(write);
    write.zip = static_cast<zipFile>(zipHandle_);
    const EntryRecord record = RecordOf(write.sourceInfo, write.entryName, zip64Threshold_);
    // Raw mode: the entry's deflate stream comes from the parallel deflater,
    // and its CRC and sizes are handed over when the entry is closed.
    if (zipOpenNewFileInZip4_64(write.zip, write.entryName.c_str(), &record.info, nullptr, 0,
                                nullptr, 0, nullptr, Z_DEFLATED,
                                operations::CParallelDeflater::kLevel, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, record.versionMadeBy, record.flags,
                                record.zip64) != ZIP_OK) {
        return ZipFailed(write);
    }
    // When the entry's header was not written, CreateFailed tells why.
    return !io_.failure;
}

bool CKorvaneCompressor::DeflateSource(ArchiveWrite& write) {
    zipFile zip = write.zip;
    operations::CParallelDeflater deflater(
        threads_ != 0 ? threads_ : operations::CompressionThreads(),
        [zip, this](const unsigned char* data, std::size_t size) {
            // minizip takes at most 4 GiB a call; blocks are far smaller.
            return zipWriteInFileInZip(zip, data, static_cast<unsigned>(size)) == ZIP_OK &&
                   !io_.failure;
        });
    std::vector<unsigned char> buffer(kChunkSize);
    StartSteps();
    bool ok = true;
    for (;;) {
        const long long n = write.source.Read(buffer.data(), buffer.size());
        if (n < 0) {
            ok = Fail(
                platform::SystemFailure("reading", write.sourcePath, write.source.LastError()));
            break;
        }
        if (n > 0 && !deflater.Add(buffer.data(), static_cast<std::size_t>(n))) {
            ok = Fail(platform::LibraryFailure("compressing", write.sourcePath, "zlib failed"));
            break;
        }
        archiveCounters.busy = 1;
        CountStep();
        // An aborted archive is still closed properly; the caller discards it.
        if (archiveCounters.abortRequested || n < static_cast<long long>(kChunkSize))
            break;
    }
    archiveCounters.busy = 0;
    if (!ok)
        return false;
    if (!deflater.Finish())
        return Fail(platform::LibraryFailure("compressing", write.sourcePath, "zlib failed"));
    write.sizeIn = deflater.TotalIn();
    write.crc = deflater.Crc();
    return true;
}

bool CKorvaneCompressor::CloseArchiveEntry(ArchiveWrite& write) {
    if (zipCloseFileInZipRaw64(write.zip, write.sizeIn, write.crc) != ZIP_OK)
        return ZipFailed(write);
    if (io_.failure)
        return false;
    zipHandle_ = nullptr;
    if (zipClose(write.zip, nullptr) != ZIP_OK || io_.failure)
        return ZipFailed(write);
    return true;
}

bool CKorvaneCompressor::Fail(platform::Failure failure) {
    if (!lastFailure)
        lastFailure = std::move(failure);
    return false;
}

CKorvaneCompressor::EntryResult CKorvaneCompressor::FailEntry(platform::Failure failure) {
    Fail(std::move(failure));
    return EntryResult::Failed;
}

bool CKorvaneCompressor::ExtractArchive(const std::string& archivePath,
                                        const std::string& destinationPath,
                                        const platform::Permissions* container) {
    archiveCounters.abortRequested = 0;
    lastFailure.reset();
    if (IsArchiveOpen()) {
        CloseArchive();
        return false;
    }
    // The destination must name a file inside a folder.
    if (platform::LastSeparator(destinationPath) == std::string::npos ||
        destinationPath.size() >= platform::kMaxPathBytes)
        return false;
    platform::File archive = platform::File::Open(archivePath, platform::OpenMode::ReadNoFollow);
    const platform::Folder folder =
        platform::Folder::OpenResolved(platform::FolderOf(destinationPath));
    if (!archive.IsOpen() || !folder.IsOpen()) {
        Fail(!archive.IsOpen()
                 ? platform::LibraryFailure("opening", archivePath, "Not a readable ZIP archive")
                 : platform::SystemFailure("creating", destinationPath,
                                           platform::ErrorKind::NotFound));
        WriteLog(kExtractFailed, nullptr, nullptr, 2);
        WriteLog(lastFailure->LogLine(), 2);
        return false;
    }
    platform::File output;
    if (!ExtractArchive(archive, archivePath, folder, platform::NamePart(destinationPath), output,
                        container))
        return false;
    // The file this call made, for removing it should its last write fail.
    const std::optional<platform::FileInfo> made = output.Info();
    if (!output.Close()) {
        Fail(platform::SystemFailure("writing", destinationPath, output.LastError()));
        WriteLog(kExtractFailed, nullptr, nullptr, 2);
        WriteLog(lastFailure->LogLine(), 2);
        if (made)
            folder.RemoveIfSame(platform::NamePart(destinationPath), made->identity);
        return false;
    }
    return true;
}

bool CKorvaneCompressor::ExtractArchive(platform::File& archive, const std::string& archivePath,
                                        const platform::Folder& folder, const std::string& name,
                                        platform::File& output,
                                        const platform::Permissions* container) {
    archiveCounters.abortRequested = 0;
    lastFailure.reset();
    output = platform::File();
    if (IsArchiveOpen()) {
        CloseArchive();
        return false;
    }

    EntryResult result = EntryResult::Failed;
    try {
        if (folder.PathOf(name).size() < PATH_MAX && OpenArchiveForReading(archivePath, &archive))
            result = ExtractFirstEntry(archivePath, folder, name, container, output);
    } catch (...) {
        result = EntryResult::Failed;
    }
    if (io_.failure)
        lastFailure = io_.failure;  // reading the archive failed first
    CloseArchive();
    if (result == EntryResult::Failed) {
        WriteLog(kExtractFailed, nullptr, nullptr, 2);
        if (lastFailure)
            WriteLog(lastFailure->LogLine(), 2);
    } else {
        lastFailure.reset();
    }
    // Never leave a partial or unverified file under the restored name.
    if (result != EntryResult::Done) {
        const std::optional<platform::FileInfo> made = output.Info();
        output = platform::File();
        if (made)
            folder.RemoveIfSame(name, made->identity);
    }
    return result == EntryResult::Done;
}

// What the steps of one ExtractFirstEntry hand on to the next.
struct CKorvaneCompressor::EntryExtract {
    const std::string& archivePath;
    const platform::Folder& folder;
    const std::string& name;
    const platform::Permissions* container;
    platform::File& output;
    operations::FirstEntry entry;
};

CKorvaneCompressor::EntryResult CKorvaneCompressor::ExtractFirstEntry(
    const std::string& archivePath, const platform::Folder& folder, const std::string& name,
    const platform::Permissions* container, platform::File& output) {
    EntryExtract extract{archivePath, folder, name, container, output, {}};
    EntryResult result = OpenArchiveEntry(extract);
    if (result == EntryResult::Done)
        result = CreateEntryOutput(extract);
    if (result == EntryResult::Done)
        result = InflateEntry(extract);
    if (result == EntryResult::Done)
        result = FinishEntryOutput(extract);
    return result;
}

CKorvaneCompressor::EntryResult CKorvaneCompressor::EntryDamaged(const EntryExtract& extract,
                                                                 const char* what) {
    return FailEntry(platform::LibraryFailure("unpacking", extract.archivePath, what));
}

CKorvaneCompressor::EntryResult CKorvaneCompressor::OpenArchiveEntry(EntryExtract& extract) {
    // The entry is found, refused or opened raw as every reader of an
    // archive takes it; its bytes are read here in large blocks and inflated
    // by ISA-L, several times faster than zlib.
    std::variant<operations::FirstEntry, const char*> opened =
        operations::OpenFirstEntry(static_cast<unzFile>(unzipHandle_));
    if (const auto* why = std::get_if<const char*>(&opened))
        return EntryDamaged(extract, *why);
    extract.entry = std::get<operations::FirstEntry>(opened);
    if (readFile_ == nullptr)
        return EntryDamaged(extract, "The archive's entry cannot be read");
    return EntryResult::Done;
}

CKorvaneCompressor::EntryResult CKorvaneCompressor::CreateEntryOutput(EntryExtract& extract) {
    platform::Failure why;
    extract.output = extract.folder.Create(extract.name, &why);
    if (!extract.output.IsOpen())
        return FailEntry(std::move(why));
    return EntryResult::Done;
}

CKorvaneCompressor::EntryResult CKorvaneCompressor::InflateEntry(EntryExtract& extract) {
    const unz_file_info64& info = extract.entry.info;
    RawEntryReader reader(*readFile_, extract.entry.dataOffset, info.compressed_size);
    operations::EntryInflater inflater(extract.entry.deflated);
    const EntryResult unpacked =
        UnpackEntry(reader, inflater, extract.output, info.uncompressed_size);
    if (unpacked == EntryResult::Failed && !lastFailure) {
        // Whichever file's call failed, else the data itself.
        if (extract.output.LastError())
            return FailEntry(platform::SystemFailure("writing", extract.folder.PathOf(extract.name),
                                                     extract.output.LastError()));
        if (readFile_->LastError())
            return FailEntry(
                platform::SystemFailure("reading", extract.archivePath, readFile_->LastError()));
        return EntryDamaged(extract, "The compressed data is damaged or ends early");
    }
    if (unpacked != EntryResult::Done)
        return unpacked;
    if (unzCloseCurrentFile(static_cast<unzFile>(unzipHandle_)) != UNZ_OK)
        return EntryDamaged(extract, "The archive's entry cannot be read");
    if (const char* mismatch = operations::UnpackedMismatch(inflater, extract.entry))
        return EntryDamaged(extract, mismatch);
    return EntryResult::Done;
}

CKorvaneCompressor::EntryResult CKorvaneCompressor::FinishEntryOutput(EntryExtract& extract) {
    // Private until here: only the complete file gets its own bits.
    RestorePermissions(extract.output, extract.entry.info, extract.container);
    RestoreTime(extract.output, extract.entry.info.tmu_date);
    if (!extract.output.Info())
        return FailEntry(platform::SystemFailure("writing", extract.folder.PathOf(extract.name),
                                                 extract.output.LastError()));
    return EntryResult::Done;
}

CKorvaneCompressor::EntryResult CKorvaneCompressor::UnpackEntry(RawEntryReader& reader,
                                                                operations::EntryInflater& inflater,
                                                                platform::File& output,
                                                                std::uint64_t declaredSize) {
    // Steps of kChunkSize (the progress display counts them) gathered into
    // one large write.
    // No more steps than the entry declares (plus the one that finds its
    // end), and not cleared first, as for the reader's block.
    constexpr std::size_t kStepsPerWrite = RawEntryReader::kRawBlock / kChunkSize;
    const std::size_t steps = static_cast<std::size_t>(
        std::min<std::uint64_t>(kStepsPerWrite, declaredSize / kChunkSize + 1));
    const std::size_t bufferSize = steps * kChunkSize;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(bufferSize);
    RestoredFileWriter writer(output);
    std::size_t held = 0;
    bool inputEnded = false;
    StartSteps();
    for (;;) {
        // Fill one step of unpacked data, or as much as the entry holds.
        unsigned char* step = buffer.get() + held;
        std::size_t filled = 0;
        while (filled < kChunkSize && !inflater.Finished()) {
            if (inflater.NeedsInput()) {
                if (inputEnded)
                    return EntryResult::Failed;  // the stream ends early
                const auto block = reader.Next();
                if (!block)
                    return EntryResult::Failed;
                if (block->second == 0) {
                    inputEnded = true;
                    // A stored entry ends with its bytes.
                    if (!inflater.EndInput())
                        return EntryResult::Failed;
                    continue;
                }
                inflater.SetInput(block->first, block->second);
            }
            const long long made = inflater.Inflate(step + filled, kChunkSize - filled);
            if (made < 0)
                return EntryResult::Failed;
            filled += static_cast<std::size_t>(made);
        }
        // Never more than the entry declares: the room for it was checked
        // against that figure, and a stream that goes on is damaged or hostile.
        if (inflater.TotalOut() > declaredSize)
            return EntryResult::Failed;
        held += filled;
        const bool last = filled < kChunkSize;
        if ((last || held == bufferSize) && !writer.Write(buffer.get(), std::exchange(held, 0)))
            return EntryResult::Failed;
        CountStep();
        if (archiveCounters.abortRequested) {
            archiveCounters.abortRequested = 0;
            return EntryResult::Aborted;
        }
        if (last)
            return EntryResult::Done;
    }
}
