#include "operations/ContainerTest.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "FirstEntry.h"
#include "engine/Checksum.h"
#include "operations/CryptDlg.h"
#include "operations/EntryInflater.h"
#include "operations/Naming.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace operations {

namespace {

constexpr char kDamagedStream[] = "The compressed data is damaged or ends early";
constexpr char kNotAnArchive[] = "Not a readable ZIP archive";

// minizip's file calls on a checked container's plain data area: the
// decrypted archive is read where it lies, never written anywhere.
struct AreaStream {
    engine::PlainDataArea& area;
    std::uint64_t size;  // the decrypted archive's
    std::uint64_t position = 0;
    bool failed = false;
};

voidpf OpenArea(voidpf opaque, const void* filename, int mode) {
    const bool readOnly = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ;
    return filename != nullptr && readOnly ? opaque : nullptr;
}

uLong ReadArea(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<AreaStream*>(stream);
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, s->size - s->position));
    if (count > 0 && !s->area.ReadAt(s->position, static_cast<std::uint8_t*>(buffer), count)) {
        s->failed = true;
        return 0;
    }
    s->position += count;
    return static_cast<uLong>(count);
}

uLong WriteArea(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T TellArea(voidpf, voidpf stream) {
    return static_cast<AreaStream*>(stream)->position;
}

long SeekArea(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<AreaStream*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = s->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = s->size;
            break;
        default:
            return -1;
    }
    // Offsets from the current position or the end may be negative (two's complement).
    const std::uint64_t target = base + offset;
    if (target > s->size)
        return -1;
    s->position = target;
    return 0;
}

int CloseArea(voidpf, voidpf) {
    return 0;
}

int AreaError(voidpf, voidpf stream) {
    return static_cast<AreaStream*>(stream)->failed ? 1 : 0;
}

// The decrypted archive checked as unpacking takes it, in memory: its first
// entry found through minizip on the plain data area, then the entry's
// stored bytes inflated as the data area is decrypted in order, and what
// they made compared with what the entry declares. A decrypted file that is
// no archive (its stored name does not end in ".tmp") is the result itself.
class ArchiveCheck : public engine::PlainSink {
  public:
    // `inOrder`: the whole data area is decrypted and the entry inflated;
    // otherwise only the entry is found (its declared size).
    ArchiveCheck(const std::string& containerPath, bool inOrder)
        : containerPath_(containerPath), inOrder_(inOrder) {}

    bool Begin(engine::PlainDataArea& area, const std::string& storedName) override {
        archive_ = IsFileValidForDecompress(storedName);
        if (archive_)
            FindEntry(area);
        return inOrder_;
    }

    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (entry_ && !problem_)
            Feed(data, size);
        position_ += size;
        return true;
    }

    bool IsArchive() const { return archive_; }
    const std::optional<FirstEntry>& Entry() const { return entry_; }
    // Why the entry cannot be found or read; nullopt when it was found.
    const std::optional<platform::Failure>& Problem() const { return problem_; }

    // After the whole data area: why unpacking would fail, nullopt when it
    // would restore the file.
    std::optional<platform::Failure> Verdict() {
        if (!archive_ || problem_)
            return problem_;
        if (!entry_)
            return Damaged(kNotAnArchive);
        // The archive ends before the entry's bytes do, or the stream before
        // its end.
        if (fed_ < entry_->info.compressed_size)
            return Damaged(kDamagedStream);
        if (!inflater_->Finished() && !inflater_->EndInput())
            return Damaged(kDamagedStream);
        if (const char* mismatch = UnpackedMismatch(*inflater_, *entry_))
            return Damaged(mismatch);
        return std::nullopt;
    }

  private:
    platform::Failure Damaged(const char* what) const {
        return platform::LibraryFailure("unpacking", containerPath_, what);
    }

    void FindEntry(engine::PlainDataArea& area) {
        // No end marker: the decryption itself fails, before any unpacking.
        const std::optional<std::uint64_t> size = area.FileSize();
        if (!size)
            return;
        AreaStream stream{area, *size};
        zlib_filefunc64_def functions{};
        functions.zopen64_file = OpenArea;
        functions.zread_file = ReadArea;
        functions.zwrite_file = WriteArea;
        functions.ztell64_file = TellArea;
        functions.zseek64_file = SeekArea;
        functions.zclose_file = CloseArea;
        functions.zerror_file = AreaError;
        functions.opaque = &stream;
        unzFile unzip = unzOpen2_64(containerPath_.c_str(), &functions);
        if (unzip == nullptr) {
            problem_ = Damaged(kNotAnArchive);
        } else {
            std::variant<FirstEntry, const char*> opened = OpenFirstEntry(unzip);
            unzClose(unzip);
            if (const auto* why = std::get_if<const char*>(&opened))
                problem_ = Damaged(*why);
            else
                entry_ = std::get<FirstEntry>(opened);
        }
        if (area.ReadError() != 0) {
            problem_ = platform::SystemFailure("reading", containerPath_, area.ReadError());
            entry_.reset();
        }
        if (entry_)
            inflater_ = std::make_unique<EntryInflater>(entry_->deflated);
    }

    // The part of this piece of the decrypted archive that holds the entry's
    // stored bytes goes to the inflater; what it makes is counted and let go.
    void Feed(const std::uint8_t* data, std::size_t size) {
        const std::uint64_t begin = entry_->dataOffset;
        const std::uint64_t end = begin + entry_->info.compressed_size;
        const std::uint64_t low = std::max(position_, begin);
        const std::uint64_t high = std::min(position_ + size, end);
        if (low >= high || inflater_->Finished())
            return;
        fed_ += high - low;
        inflater_->SetInput(data + (low - position_), static_cast<std::size_t>(high - low));
        while (!inflater_->Finished() && !inflater_->NeedsInput()) {
            if (inflater_->Inflate(scratch_.data(), scratch_.size()) < 0 ||
                BeyondDeclaredSize(*inflater_, *entry_) != nullptr) {
                problem_ = Damaged(kDamagedStream);
                return;
            }
        }
    }

    const std::string containerPath_;
    const bool inOrder_;
    bool archive_ = false;
    std::optional<FirstEntry> entry_;
    std::unique_ptr<EntryInflater> inflater_;
    std::optional<platform::Failure> problem_;
    std::uint64_t position_ = 0;  // of the next byte in the decrypted archive
    std::uint64_t fed_ = 0;       // the entry's stored bytes given to the inflater
    std::vector<unsigned char> scratch_ =
        std::vector<unsigned char>(CKorvaneCompressor::kChunkSize);
};

platform::Failure Says(const std::string& path, const char* text) {
    return platform::LibraryFailure("checking", path, text);
}

}  // namespace

ContainerTest TestContainer(const JobItem& item, const std::string& password,
                            FormatVersion version) {
    ContainerTest test;
    test.path = item.path;
    test.verdictText = item.path;
    test.statuses.push_back(StatusCode::ItemStarted);
    const auto verdict = [&](StatusCode status, std::optional<platform::Failure> why) {
        test.statuses.push_back(status);
        test.why = std::move(why);
        return test;
    };

    // The item's folder, held as the job holds it: the one it was found in.
    const std::string name = platform::NamePart(item.path);
    platform::Failure why;
    const platform::Folder folder =
        platform::Folder::OpenResolved(platform::FolderOf(item.path), item.folder, &why);
    if (!folder.IsOpen())
        return verdict(why.error == ENOENT ? StatusCode::PathMissing : StatusCode::ItemFailed, why);
    if (std::optional<platform::Failure> missing = folder.EntryMissing(name))
        return verdict(StatusCode::PathMissing, missing);
    const std::optional<platform::FileInfo> entry = folder.InfoOf(name);
    if (entry && entry->symlink)
        return verdict(StatusCode::AccessDenied,
                       Says(item.path, "A symbolic link is not decrypted through"));

    // Read only, never through a link: a read-only container (or folder)
    // is tested like any other, and the container is never changed.
    platform::File container = folder.Open(name, platform::OpenMode::ReadNoFollow, &why);
    const std::optional<std::uint64_t> size = container.IsOpen() ? container.Size() : std::nullopt;
    const int openError = container.IsOpen() ? (size ? 0 : container.LastError()) : why.error;
    switch (JudgeItemSize(size, openError, kItemSizeLimit)) {
        case kItemSizeOverLimit:
            test.statuses.push_back(StatusCode::DecryptProgress);
            return verdict(StatusCode::SizeLimit,
                           Says(item.path, "Larger than any container this program makes"));
        case kItemSizeZero:
            return verdict(StatusCode::SizeZero,
                           container.IsOpen() && size
                               ? Says(item.path, "The file is empty")
                               : platform::SystemFailure("opening", item.path, openError));
        case kItemSizeAccessDenied:
            return verdict(StatusCode::AccessDenied,
                           platform::SystemFailure("opening", item.path, openError));
        default:
            break;
    }

    test.statuses.push_back(StatusCode::DecryptBegins);
    const int magic = engine::ReadContainerMagic(container);
    if (magic == engine::kMagicOlder)
        return verdict(StatusCode::OldFormat,
                       Says(item.path, "A container of the older format, which is not read"));
    if (magic != engine::kMagicCurrent)
        return verdict(StatusCode::NotContainer,
                       Says(item.path, "It does not begin as a container of this program"));
    const engine::TrailerCheck trailer = engine::CheckTrailer(container);
    if (trailer.code == engine::kVerifyCannotOpen)
        return verdict(StatusCode::ItemFailed,
                       container.LastError() != 0
                           ? platform::SystemFailure("reading", item.path, container.LastError())
                           : Says(item.path, "The checksum trailer cannot be read"));
    if (trailer.code != engine::kVerifyOk)
        return verdict(StatusCode::ModifiedExternally,
                       Says(item.path, "The checksum does not match: the container is damaged"));

    test.statuses.push_back(StatusCode::DecryptProgress);
    CKorvaneCrypter crypter;
    ArchiveCheck archive(item.path, true);
    const engine::ContainerCheck check =
        crypter.CheckContainer(container, item.path, password, version, &archive);
    test.storedName = check.storedName;
    if (check.code != engine::kDecryptOk) {
        const StatusCode status = CrypterResultStatus(check.code);
        if (status == StatusCode::VersionMismatch)
            test.verdictText = engine::FormatVersionText(check.version);
        return verdict(status, check.failure);
    }
    const std::string decrypted = folder.PathOf(check.storedName);
    test.restoredPath = archive.IsArchive() ? engine::RestoredPathOf(decrypted) : decrypted;
    if (std::optional<platform::Failure> failed = archive.Verdict())
        return verdict(StatusCode::ItemFailed, std::move(failed));
    test.restoredSize =
        archive.IsArchive() ? archive.Entry()->info.uncompressed_size : check.fileSize.value_or(0);
    return verdict(StatusCode::Decrypted, std::nullopt);
}

ContainerFacts InspectContainer(const std::string& path, const std::string* password) {
    ContainerFacts facts;
    facts.path = path;
    platform::Failure why;
    const platform::Folder folder =
        platform::Folder::OpenResolved(platform::FolderOf(path), std::nullopt, &why);
    platform::File file = folder.IsOpen() ? folder.Open(platform::NamePart(path),
                                                        platform::OpenMode::ReadNoFollow, &why)
                                          : platform::File();
    const std::optional<std::uint64_t> size = file.IsOpen() ? file.Size() : std::nullopt;
    if (!size) {
        facts.unreadable =
            file.IsOpen() ? platform::SystemFailure("reading", path, file.LastError()) : why;
        return facts;
    }
    facts.size = *size;
    facts.magic = engine::ReadContainerMagic(file);
    if (facts.magic != engine::kMagicCurrent)
        return facts;
    facts.version = engine::ReadContainerVersion(file);
    facts.trailer = engine::CheckTrailer(file).code;
    if (*size >= engine::kDataOffset + 4)
        facts.dataAreaSize = *size - 4 - engine::kDataOffset;
    if (password == nullptr)
        return facts;

    CKorvaneCrypter crypter;
    ArchiveCheck archive(path, false);
    facts.header =
        crypter.CheckContainer(file, path, *password, facts.version.value_or(0), &archive);
    if (facts.header->code != engine::kDecryptOk)
        return facts;
    facts.restoredName = archive.IsArchive() ? engine::RestoredPathOf(facts.header->storedName)
                                             : facts.header->storedName;
    if (!archive.IsArchive())
        facts.restoredSize = facts.header->fileSize;
    else if (archive.Entry())
        facts.restoredSize = archive.Entry()->info.uncompressed_size;
    else
        facts.restoredUnknown = archive.Problem();
    return facts;
}

}  // namespace operations
