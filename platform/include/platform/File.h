#pragma once
// RAII file handle and the file-system operations the program needs. Every
// write in the program goes through File, so a test can make writes fail
// after N bytes (a full disk) with InjectWriteFaultAfter.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/FileIdentity.h"
#include "platform/PathText.h"
#include "platform/Permissions.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

namespace platform {

enum class OpenMode {
    Read,               // existing file, read only
    ReadWriteExisting,  // existing file, read and write, no truncation
    WriteExisting,      // existing file, write only, no truncation
    CreateAlways,  // read and write; created or truncated (a symlink is replaced, not followed)
    CreateNew,     // read and write; fails when the path exists (never follows a link)
    AppendAlways,  // write at the end; created when missing
    // An existing regular file, never reached through a symbolic link (a
    // reparse point on Windows): a link fails as ErrorKind::Link, anything but
    // a regular file (a FIFO, a device) as ErrorKind::Invalid, and opening
    // never blocks.
    ReadNoFollow,
    ReadWriteNoFollow,
};

// What a file is, whatever it is called (FileIdentity.h).
using FileIdentity = FileId;

struct FileInfo {
    FileIdentity identity;
    Permissions permissions;
    bool regular = false;
    bool symlink = false;  // a symbolic link (on Windows any reparse point)
    std::uint64_t size = 0;
    std::int64_t modifiedTime = 0;  // seconds since 1970
};

class File {
  public:
    File();
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // On failure the result is closed and *error (when given) says why.
    // A file created by the call gets `permissions` (less the umask).
    static File Open(const std::string& path, OpenMode mode, SystemError* error = nullptr,
                     const Permissions& permissions = Permissions::PrivateFile());

    bool IsOpen() const { return fd_.IsOpen(); }
    NativeHandle Descriptor() const { return fd_.Get(); }
    // Hands the descriptor over; the file is closed (not open) afterwards.
    UniqueFd ReleaseDescriptor();

    // Reads up to size bytes, looping over short reads; -1 on error, 0 at end.
    long long Read(void* buffer, std::size_t size);
    // Bytes actually written (short on a failure or an injected fault).
    std::size_t Write(const void* buffer, std::size_t size);
    bool WriteAll(const void* buffer, std::size_t size) { return Write(buffer, size) == size; }

    bool Seek(std::uint64_t position);
    bool SeekToEnd();
    std::optional<std::uint64_t> Position();
    std::optional<std::uint64_t> Size();
    bool Truncate(std::uint64_t size);
    // What the descriptor refers to (fstat); nullopt when closed or on failure.
    std::optional<FileInfo> Info() const;
    // The open file itself (fchmod), never whatever its name leads to now.
    bool SetPermissions(const Permissions& permissions);
    // Sets the last access and modification times of the open file.
    bool SetModifiedTime(std::int64_t secondsSince1970);
    // Flushes the file's data to stable storage. Fails too when a flush
    // started by StartWriteBack failed.
    bool Sync();
    // Starts writing the given range to storage without waiting for it, so a
    // later Sync has little left to do. Once a large file has been handed
    // over this way, its data is also flushed on a thread of the file's own
    // while writing goes on: a flush must empty the storage's write cache
    // too, which no write-back hint does, and that is most of its time.
    // Only a hint: a failure surfaces in Sync.
    void StartWriteBack(std::uint64_t offset, std::uint64_t length);
    // Fails too when a flush started by StartWriteBack failed.
    bool Close();

    // Why this file's last failed call failed, the open included (NoSpace for
    // an injected write fault, Io for an injected read fault); none before
    // any failure.
    SystemError LastError() const { return error_; }

  private:
    class EarlyFlush;
    friend class Folder;

    explicit File(NativeHandle fd);
    // Takes a descriptor just opened with `mode`'s flags and makes the checks
    // that mode promises (a regular file for the no-follow modes, no folder
    // for the plain ones); a refused or failed open gives a closed File.
    static File Adopt(NativeHandle fd, OpenMode mode, SystemError openError, SystemError* error);
    bool Failed(SystemError error);  // records error; always false
    // Waits for the early flush thread, if any; its error, none when it had none.
    SystemError EndEarlyFlush();
    UniqueFd fd_;
    SystemError error_;
    std::uint64_t handedOver_ = 0;  // bytes handed to StartWriteBack since the last flush request
    std::unique_ptr<EarlyFlush> earlyFlush_;
};

// Fault injection for tests: after this call, writes through File succeed for
// a further `bytes` bytes in total and then fail (NoSpace). Process-wide.
void InjectWriteFaultAfter(std::uint64_t bytes);
void ClearWriteFault();
// Fault injection for tests: reads through File of the file `file` return a
// further `afterBytes` bytes in total and then fail (Io), as a failing disk
// would. Process-wide.
void InjectReadFault(const FileIdentity& file, std::uint64_t afterBytes);
void ClearReadFault();
// Crash simulation for tests: after this call, writes through File go on for a
// further `bytes` bytes in total; the write that would exceed them writes only
// what is left and then the process is killed at once, as a power cut would
// end it (SIGKILL; TerminateProcess on Windows). Process-wide.
void InjectKillAfterWrittenBytes(std::uint64_t bytes);
// Fault injection for tests: while set, SyncParentFolder fails (a folder that
// cannot be flushed). Process-wide.
void InjectFolderSyncFault(bool fail);
// Fault injection for tests: while set, the flushes a large file's own thread
// makes while it is written fail (Io), as a failing disk's would. Process-wide.
void InjectEarlyFlushFault(bool fail);

struct DirEntry {
    std::string name;
    bool isDirectory = false;
    bool isSymlink = false;
    std::uint64_t size = 0;
    std::int64_t changeTime = 0;  // seconds since 1970 (creation time stand-in)
    std::int64_t changeTimeNs = 0;
};

bool PathExists(const std::string& path);  // files and folders; a dangling link counts
// Why `path` names nothing; nullopt when it names anything.
std::optional<Failure> EntryMissing(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsSymlink(const std::string& path);
// The name itself, a link included, never followed (lstat).
std::optional<FileInfo> InfoOf(const std::string& path);
// What the name leads to, links followed (stat); nullopt with *error (when
// given) saying why.
std::optional<FileInfo> TargetInfoOf(const std::string& path, SystemError* error = nullptr);
// Removes `path` only while it still names `identity`; false otherwise. Never
// changes the permissions first.
bool RemoveFileIfSame(const std::string& path, const FileIdentity& identity);
// The absolute path with every symbolic link resolved, the last component
// included; for a dangling link the place its target would be. Empty when
// nothing can be resolved.
std::string ResolvedPath(const std::string& path);
// Size of a file; nullopt on failure with *error (when given) saying why.
std::optional<std::uint64_t> FileSize(const std::string& path, SystemError* error = nullptr);
bool RemoveFile(const std::string& path);
// Clears read-only (adds owner write permission) on a regular file; a link is
// left alone and never followed.
bool SetAttributesNormal(const std::string& path);
// The helpers below that take a Failure* fill it (when given) on failure.

// Fails when `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to, Failure* why = nullptr);
bool RenameReplace(const std::string& from, const std::string& to, Failure* why = nullptr);
// Copies into a private temporary beside `to`, gives it the permission bits of
// `from`, syncs it, then renames it over `to`. `from` is never read through a
// link, and when `expected` is given it must be that file.
bool CopyFileReplace(const std::string& from, const std::string& to,
                     const FileIdentity* expected = nullptr, Failure* why = nullptr);
// Flushes the folder holding `path` (so a rename or a new entry is durable).
bool SyncParentFolder(const std::string& path, Failure* why = nullptr);
// One level; true when it exists afterwards.
bool CreateFolder(const std::string& path,
                  const Permissions& permissions = Permissions::OrdinaryFolder());
// Entries in the order the file system lists them, without "." and "..".
std::optional<std::vector<DirEntry>> ListFolder(const std::string& path);

// Appends one entry to a log-like file: opened for appending (created
// private when missing), shared with other writers, never through a link and
// never blocking on anything but a regular file, written in one call and
// closed. Not subject to the injected write faults, which are for the data
// path: a log must keep working while a test simulates a full disk.
bool AppendToFile(const std::string& path, const std::string& bytes);

}  // namespace platform
