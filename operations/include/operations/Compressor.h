#pragma once
// Packs one file into a one-entry ZIP archive and unpacks the first entry of
// an archive again, in 65536-byte steps that the progress display follows.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/File.h"
#include "platform/Folder.h"

namespace operations {
class EntryInflater;
}

// Progress and abort values of the running copy loop. The worker thread writes
// them; the progress timer, the ticker and Stop touch them from other threads.
struct ArchiveCounters {
    std::atomic<std::uint32_t> chunkSize{0};      // bytes per step (65536 while a loop runs)
    std::atomic<std::uint32_t> chunksDone{0};     // steps done by the running loop
    std::atomic<std::uint8_t> busy{0};            // 1 after a compressed step, 0 when the loop ends
    std::atomic<std::uint8_t> abortRequested{0};  // ends the running loop after its current step
    void ResetProgress();                         // chunkSize = chunksDone = 0, busy = 0
};

// What minizip's file calls saw on the archive open now.
struct ArchiveIoState {
    bool created = false;                      // the archive was created by the open
    std::optional<platform::Failure> failure;  // the first failed call
    platform::File* file = nullptr;            // what the open callback opened; minizip's to close
    // The caller's own file: the open callback takes it instead of opening a
    // name, and the close gives it back open (a kept descriptor is never
    // reopened by name).
    platform::File* given = nullptr;
};

class CKorvaneCompressor {
  public:
    CKorvaneCompressor() = default;
    CKorvaneCompressor(const CKorvaneCompressor&) = delete;
    CKorvaneCompressor& operator=(const CKorvaneCompressor&) = delete;
    virtual ~CKorvaneCompressor();

    // Writes a new archive at archivePath (which must not exist yet) holding
    // sourcePath as its one entry. An aborted copy still gives true: the
    // caller checks its own stop flag and discards the archive. On failure the
    // partly written archive is removed. The archive is created private
    // (0600); the source is never read through a link, and when `expected`
    // is given it must be that file.
    bool CreateArchive(const std::string& archivePath, const std::string& sourcePath,
                       const platform::FileIdentity* expected = nullptr);

    // Writes the first entry of archivePath as the new file destinationPath
    // (which must not exist yet). False on any failure and on abort; a partly
    // written output is removed. The output is private until its last byte
    // is written; it then gets the entry's rights, less the file-creation
    // mask, never a set-id bit, and (given the permissions of the `container`
    // it came from) no execute right the container lacks
    // (Permissions::RestoredUnder).
    bool ExtractArchive(const std::string& archivePath, const std::string& destinationPath,
                        const platform::Permissions* container = nullptr);

    // The same on files and folders the caller holds. CreateArchive reads
    // `source` from its start and writes into `archive` (a file the caller
    // made, empty), which stays open; on failure the caller removes it.
    // ExtractArchive reads the archive the caller holds and makes `name` in
    // `folder` exclusively, handing it back open in `output`; on failure it
    // removes what it made. An entry that is a folder is refused before
    // anything is made. The paths name the files in the log only.
    bool CreateArchive(platform::File& source, const std::string& sourcePath,
                       platform::File& archive, const std::string& archivePath);
    bool ExtractArchive(platform::File& archive, const std::string& archivePath,
                        const platform::Folder& folder, const std::string& name,
                        platform::File& output, const platform::Permissions* container = nullptr);

    bool IsArchiveOpen() const;

    // The size the archive's first entry declares for its unpacked data;
    // nullopt when it cannot be read (or an archive is already open).
    std::optional<std::uint64_t> FirstEntrySize(const std::string& archivePath);
    std::optional<std::uint64_t> FirstEntrySize(platform::File& archive,
                                                const std::string& archivePath);

    // Runs on the calling thread after every counted step of either copy loop
    // (the job runner holds a paused worker there).
    void SetStepCallback(std::function<void()> callback) { stepHook_ = std::move(callback); }

    static constexpr std::uint32_t kChunkSize = 65536;

    ArchiveCounters archiveCounters;

    // The source the last successful CreateArchive read, still open, for a
    // caller that deletes it: the last close of a deleted file frees its
    // blocks, and whoever holds it decides who waits for that.
    platform::File archivedSource;

    // Why the last CreateArchive or ExtractArchive failed (also logged after
    // its failure line); empty after a success, an abort or a failure with no
    // file to blame.
    std::optional<platform::Failure> lastFailure;

  protected:
    friend class CompressorTestPeer;

    // Opens archivePath (or the caller's `given` file) for reading as this
    // object's archive.
    bool OpenArchiveForReading(const std::string& archivePath, platform::File* given = nullptr);
    void CloseArchive();

    // Called on the worker thread after every counted step of either copy loop.
    std::function<void()> stepHook_;
    // Sources at least this large get ZIP64 records; below it the archive uses
    // the classic layout that every reader knows. Leaves room for a source that
    // grows while it is read.
    std::uint64_t zip64Threshold_ = std::uint64_t{1} << 31;
    // Compression threads; 0 takes operations::CompressionThreads() per archive.
    unsigned threads_ = 0;

  private:
    enum class EntryResult { Done, Failed, Aborted };
    class RawEntryReader;

    // One archive written, a step for each of its resources: the source
    // checked, the archive and its entry opened, the source deflated into
    // it, the entry and the archive closed.
    struct ArchiveWrite;
    bool WriteArchive(platform::File& source, const std::string& sourcePath,
                      platform::File& archive, const std::string& archivePath);
    bool CheckArchiveSource(ArchiveWrite& write);
    bool OpenArchiveEntry(ArchiveWrite& write);
    bool DeflateSource(ArchiveWrite& write);
    bool CloseArchiveEntry(ArchiveWrite& write);
    bool ZipFailed(const ArchiveWrite& write);
    // The failure lines of a CreateArchive; false.
    bool CreateFailed();
    // The first entry unpacked, a step for each resource: the entry found
    // in the archive, the output made in its folder, the entry inflated into
    // it and checked, the output given the entry's rights and time.
    struct EntryExtract;
    EntryResult ExtractFirstEntry(const std::string& archivePath, const platform::Folder& folder,
                                  const std::string& name, const platform::Permissions* container,
                                  platform::File& output);
    EntryResult OpenArchiveEntry(EntryExtract& extract);
    EntryResult CreateEntryOutput(EntryExtract& extract);
    EntryResult InflateEntry(EntryExtract& extract);
    EntryResult FinishEntryOutput(EntryExtract& extract);
    EntryResult EntryDamaged(const EntryExtract& extract, const char* what);
    EntryResult UnpackEntry(RawEntryReader& reader, operations::EntryInflater& inflater,
                            platform::File& output, std::uint64_t declaredSize);
    // Keeps the first reason of a failing call; false, for `return Fail(...)`.
    bool Fail(platform::Failure failure);
    EntryResult FailEntry(platform::Failure failure);
    void StartSteps();
    void CountStep();

    // Given to minizip's file calls of the open archive; outlives the handle.
    ArchiveIoState io_;
    // minizip handles (zipFile / unzFile); at most one is open at a time.
    void* zipHandle_ = nullptr;
    void* unzipHandle_ = nullptr;
    // The archive file minizip reads while unzipHandle_ is open (minizip's).
    platform::File* readFile_ = nullptr;
};
