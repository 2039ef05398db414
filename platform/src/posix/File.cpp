/*
 * Posix files. A File wraps one descriptor and records the last failure on it, while free
 * functions handle paths, renames, folders and appends. Many operations can be made to fail on
 * purpose: by a per-step errno set for a path, a write budget that ends in ENOSPC, a read budget
 * bound to one file's identity, a kill budget that raises SIGKILL, and flags for folder and early
 * flushes. Large writes can hand flushing to an EarlyFlush thread. Its first error is kept for
 * Sync or Close, which end that thread before they use the descriptor.
 */
#include "platform/File.h"

#include "FileFaults.h"
#include "Posix.h"
#include "platform/Folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Bytes still allowed before injected write failures start; negative: no fault.
std::atomic<long long> gWriteBudget{-1};
// Injected read failures: reads of one file fail once `budget` more bytes are read.
struct ReadFault {
    // Guards target and budget; armed is also read without the lock as a quick check.
    std::mutex mutex;
    std::atomic<bool> armed{false};
    FileIdentity target;
    std::uint64_t budget = 0;
};
ReadFault gReadFault;

// A file is identified by device and inode; the middle field is 0 here.
FileId IdOf(const struct stat& st) {
    return FileId(static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino));
}

// Shortens `allowed` to what the read fault leaves for this descriptor's file.
void TakeReadBudget(int fd, std::size_t& allowed) {
    // The unlocked check keeps reads cheap when no fault is set. armed is checked again under the
    // lock, since ClearReadFault may have run in between.
    if (!gReadFault.armed.load())
        return;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return;
    std::lock_guard lock(gReadFault.mutex);
    if (!gReadFault.armed.load() || IdOf(st) != gReadFault.target)
        return;
    // With budget 100 and a 4096-byte read, 100 bytes are allowed and 0 are left, so that Read
    // fails with EIO after 100 bytes, and later reads of the file are allowed nothing.
    allowed = static_cast<std::size_t>(std::min<std::uint64_t>(gReadFault.budget, allowed));
    gReadFault.budget -= allowed;
}
// Bytes still allowed before the process is killed; negative: never.
std::atomic<long long> gKillBudget{-1};
// Folder flushes fail while set.
std::atomic<bool> gFolderSyncFault{false};
// Flushes on a file's early flush thread fail (EIO) while set.
std::atomic<bool> gEarlyFlushFault{false};

// Shortens `allowed` to what the kill budget leaves; true when the process is
// to be killed once that much is written.
bool TakeKillBudget(std::size_t& allowed) {
    // compare_exchange_weak reloads budget when another writer changed it, so concurrent writers
    // each take their own share. With budget 10 and allowed 25, 10 bytes are allowed, the budget
    // becomes 0 and the result is true. Any later nonzero write then gets 0 bytes and true.
    long long budget = gKillBudget.load();
    while (budget >= 0) {
        const long long take = std::min<long long>(budget, static_cast<long long>(allowed));
        if (gKillBudget.compare_exchange_weak(budget, budget - take)) {
            const bool kill = static_cast<std::size_t>(take) < allowed;
            allowed = static_cast<std::size_t>(take);
            return kill;
        }
    }
    return false;
}

// The creating modes and the no-follow modes add O_NOFOLLOW. The no-follow modes also add
// O_NONBLOCK, which Adopt clears once the file is known to be regular.
int OpenFlags(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
            return O_RDONLY;
        case OpenMode::ReadWriteExisting:
            return O_RDWR;
        case OpenMode::WriteExisting:
            return O_WRONLY;
        case OpenMode::CreateAlways:
            return O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
        case OpenMode::CreateNew:
            return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        case OpenMode::AppendAlways:
            return O_WRONLY | O_CREAT | O_APPEND;
        case OpenMode::ReadNoFollow:
            return O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
        case OpenMode::ReadWriteNoFollow:
            return O_RDWR | O_NOFOLLOW | O_NONBLOCK;
    }
    return O_RDONLY;
}

bool NoFollowMode(OpenMode mode) {
    return mode == OpenMode::ReadNoFollow || mode == OpenMode::ReadWriteNoFollow;
}

// Permissions keep only the low 12 mode bits, and the modified time drops its nanoseconds.
FileInfo InfoFromStat(const struct stat& st) {
    FileInfo info;
    info.identity = IdOf(st);
    info.permissions = Permissions::FromSystem(static_cast<std::uint32_t>(st.st_mode & 07777));
    info.regular = S_ISREG(st.st_mode);
    info.symlink = S_ISLNK(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modifiedTime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return info;
}

// A relative path is joined to the working folder without normalising it; if the working folder
// cannot be read, the path comes back unchanged.
std::string AbsoluteOf(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    return std::string(cwd) + "/" + path;
}

// An empty result means realpath failed, for example because the path or a folder on it does not
// exist.
std::string RealPathOf(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return {};
    return buffer;
}

// Where the open file `fd` lies now, for a fault set by name.
std::string PathOfDescriptor(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // Reads the descriptor's /proc link. An unlinked file's link ends in " (deleted)", which is
    // cut off so the path still matches a fault set on it.
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n < 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

// The errno of a fault set for this step on the open file `fd`; 0 when none.
int InjectedOnFile(FileStep step, NativeHandle fd) {
    // Skips the /proc lookup when no file step is watched.
    if (!internal::FileStepsWatched())
        return 0;
    return internal::InjectedError(step, PathOfDescriptor(Fd(fd)));
}

bool CreatingMode(OpenMode mode) {
    return mode == OpenMode::CreateAlways || mode == OpenMode::CreateNew ||
           mode == OpenMode::AppendAlways;
}

}  // namespace

// Maps the portable error kinds to errno values; anything else gives EIO.
int internal::SystemErrorOf(FileError error) {
    switch (error) {
        case FileError::AccessDenied:
            return EACCES;
        case FileError::ReadOnlyVolume:
            return EROFS;
        case FileError::NoSpace:
            return ENOSPC;
        case FileError::DeviceError:
            return EIO;
    }
    return EIO;
}

std::string FileErrorText(FileError error) {
    return SystemFailure("", "", Errno(internal::SystemErrorOf(error))).Reason();
}

File File::Open(const std::string& path, OpenMode mode, SystemError* error,
                const Permissions& permissions) {
    // Modes that may create the file look up their injected failure under the Create step, the
    // others under Open.
    if (const int injected =
            internal::InjectedError(CreatingMode(mode) ? FileStep::Create : FileStep::Open, path))
        return Adopt(NativeHandle::Invalid, mode, Errno(injected), error);
    if (mode == OpenMode::CreateAlways) {
        // Replace a planted symbolic link instead of writing through it.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(path.c_str());
    }
    int fd;
    // Retries an open that a signal interrupted; the permission bits matter only when the file is
    // created.
    do {
        fd = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC,
                    static_cast<mode_t>(permissions.Bits()));
    } while (fd < 0 && errno == EINTR);
    return Adopt(Native(fd), mode, Errno(fd < 0 ? errno : 0), error);
}

File File::Adopt(NativeHandle handle, OpenMode mode, SystemError openError, SystemError* error) {
    // Every failure fills *error when given and returns a closed File that carries the error, so
    // LastError works either way.
    const auto failed = [&](SystemError why) {
        if (error)
            *error = why;
        File closed;
        closed.error_ = why;
        return closed;
    };
    const int fd = Fd(handle);
    if (handle == NativeHandle::Invalid)
        return failed(openError);
    if (NoFollowMode(mode)) {
        // O_NONBLOCK only kept a planted FIFO from hanging the open.
        struct stat st {};
        // A file that is not regular, such as a FIFO, device or folder, fails with EINVAL; failing
        // to clear O_NONBLOCK fails with EIO.
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const int flags = ::fcntl(fd, F_GETFL);
        if (!regular || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return failed(Errno(regular ? EIO : EINVAL));
        }
    }
    // The modes that open existing files reject a folder with EISDIR, so a folder never comes back
    // as an open File.
    if (mode == OpenMode::Read || mode == OpenMode::ReadWriteExisting ||
        mode == OpenMode::WriteExisting) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return failed(Errno(EISDIR));
        }
    }
    if (error)
        *error = SystemError();
    return File(handle);
}

bool File::Failed(SystemError error) {
    error_ = error;
    return false;
}

long long File::Read(void* buffer, std::size_t size) {
    if (!fd_.IsOpen()) {
        Failed(Errno(EBADF));
        return -1;
    }
    if (const int injected = InjectedOnFile(FileStep::Read, fd_.Get())) {
        Failed(Errno(injected));
        return -1;
    }
    // Reads until `allowed` bytes or end of file, retrying on EINTR. A short count means only end
    // of file. When the read fault cut the request, the bytes are still placed in the buffer, but
    // -1 with EIO is returned.
    std::size_t allowed = size;
    TakeReadBudget(Fd(fd_.Get()), allowed);
    std::size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < allowed) {
        const ssize_t n = ::read(Fd(fd_.Get()), p + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Failed(Errno(errno));
            return -1;
        }
        if (n == 0)
            return static_cast<long long>(done);
        done += static_cast<std::size_t>(n);
    }
    if (allowed < size) {
        Failed(Errno(EIO));
        return -1;
    }
    return static_cast<long long>(done);
}

std::size_t File::Write(const void* buffer, std::size_t size) {
    if (!fd_.IsOpen()) {
        Failed(Errno(EBADF));
        return 0;
    }
    // An injected step error also sets errno for callers that check errno.
    if (const int injected = InjectedOnFile(FileStep::Write, fd_.Get())) {
        Failed(Errno(injected));
        errno = injected;
        return 0;
    }
    std::size_t allowed = size;
    // Takes from the write budget the way TakeKillBudget does. With budget 5, a 12-byte write
    // writes 5 bytes, leaves 0 and reports ENOSPC. Later writes write nothing and report ENOSPC
    // too.
    long long budget = gWriteBudget.load();
    bool injected = false;
    while (budget >= 0) {
        const long long take = std::min<long long>(budget, static_cast<long long>(size));
        if (gWriteBudget.compare_exchange_weak(budget, budget - take)) {
            allowed = static_cast<std::size_t>(take);
            injected = allowed < size;
            break;
        }
    }
    // The kill budget may shorten the write further. Once those bytes are out, or on a write
    // error, the process raises SIGKILL and ends with no cleanup.
    const bool kill = TakeKillBudget(allowed);
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < allowed) {
        const ssize_t n = ::write(Fd(fd_.Get()), p + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (kill)
                ::raise(SIGKILL);
            Failed(Errno(errno));
            // A real error returns the count written so far; short writes are otherwise repeated
            // until every allowed byte is out.
            return done;
        }
        done += static_cast<std::size_t>(n);
    }
    if (kill)
        ::raise(SIGKILL);
    if (injected) {
        Failed(Errno(ENOSPC));
        errno = ENOSPC;
    }
    return done;
}

bool File::Seek(std::uint64_t position) {
    if (!fd_.IsOpen())
        return Failed(Errno(EBADF));
    // Failed always returns false, so the `||` form records an error only on failure and yields
    // the call's result.
    return ::lseek(Fd(fd_.Get()), static_cast<off_t>(position), SEEK_SET) >= 0 ||
           Failed(Errno(errno));
}

bool File::SeekToEnd() {
    if (!fd_.IsOpen())
        return Failed(Errno(EBADF));
    return ::lseek(Fd(fd_.Get()), 0, SEEK_END) >= 0 || Failed(Errno(errno));
}

std::optional<std::uint64_t> File::Position() {
    if (!fd_.IsOpen())
        return std::nullopt;
    const off_t p = ::lseek(Fd(fd_.Get()), 0, SEEK_CUR);
    if (p < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(p);
}

// Takes the size from the open descriptor, so it follows the file even after a rename.
std::optional<std::uint64_t> File::Size() {
    struct stat st {};
    if (!fd_.IsOpen() || fstat(Fd(fd_.Get()), &st) != 0) {
        Failed(Errno(!fd_.IsOpen() ? EBADF : errno));
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool File::Truncate(std::uint64_t size) {
    if (!fd_.IsOpen())
        return Failed(Errno(EBADF));
    return ::ftruncate(Fd(fd_.Get()), static_cast<off_t>(size)) == 0 || Failed(Errno(errno));
}

std::optional<FileInfo> File::Info() const {
    struct stat st {};
    if (!fd_.IsOpen() || fstat(Fd(fd_.Get()), &st) != 0)
        return std::nullopt;
    return InfoFromStat(st);
}

bool File::SetPermissions(const Permissions& permissions) {
    if (!fd_.IsOpen())
        return Failed(Errno(EBADF));
    return ::fchmod(Fd(fd_.Get()), static_cast<mode_t>(permissions.Bits())) == 0 ||
           Failed(Errno(errno));
}

// Sets both the access and the modification time to the given whole second.
bool File::SetModifiedTime(std::int64_t secondsSince1970) {
    if (!fd_.IsOpen())
        return Failed(Errno(EBADF));
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(secondsSince1970);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::futimens(Fd(fd_.Get()), times) == 0 || Failed(Errno(errno));
}

// Flushes one file's data (fdatasync) on a thread of its own whenever asked,
// so the storage empties its cache while the writer goes on. It holds its own
// descriptor of the file. A flush that fails is remembered for the final Sync:
// the kernel reports a write-back error once per open file, and this thread may
// be the one told.
class File::EarlyFlush {
  public:
    // The thread starts at once and waits for the first Request. It flushes through the descriptor
    // handed in, which StartWriteBack duplicates from the File's own.
    explicit EarlyFlush(UniqueFd fd) : fd_(std::move(fd)) {
        thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
    }
    ~EarlyFlush() { Finish(); }
    EarlyFlush(const EarlyFlush&) = delete;
    EarlyFlush& operator=(const EarlyFlush&) = delete;

    // Requests merge, so several made before the thread wakes cause a single fdatasync.
    void Request() {
        std::lock_guard lock(mutex_);
        requested_ = true;
        changed_.notify_all();
    }
    // Lets a flush under way end and stops the thread; the first error seen.
    SystemError Finish() {
        // A second call finds the thread already joined and returns the stored error again; error_
        // is read only after the join.
        if (thread_.joinable()) {
            thread_.request_stop();
            changed_.notify_all();
            thread_.join();
        }
        return Errno(error_);
    }

  private:
    void Loop(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A request made before the stop is still carried out, so a
            // failure it meets always reaches Finish.
            if (!changed_.wait(lock, stop, [this] { return requested_; }))
                return;
            // The lock is dropped during the flush, so Request never waits on the disk.
            requested_ = false;
            lock.unlock();
            const int error =
                gEarlyFlushFault.load() ? EIO : (::fdatasync(Fd(fd_.Get())) == 0 ? 0 : errno);
            lock.lock();
            // Only the first error is kept, and later successes do not clear it.
            if (error_ == 0)
                error_ = error;
        }
    }

    UniqueFd fd_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool requested_ = false;  // guarded
    int error_ = 0;           // guarded until the thread is joined
    std::jthread thread_;     // last: stopped before the rest goes
};

File::File() = default;
File::File(NativeHandle fd) : fd_(fd) {}
File::~File() = default;
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;

UniqueFd File::ReleaseDescriptor() {
    // Ends any flush thread before handing the descriptor out; that thread's error is not
    // returned.
    EndEarlyFlush();
    handedOver_ = 0;
    return std::move(fd_);
}

SystemError File::EndEarlyFlush() {
    if (!earlyFlush_)
        return SystemError();
    const SystemError error = earlyFlush_->Finish();
    earlyFlush_.reset();
    return error;
}

bool File::Sync() {
    if (!fd_.IsOpen())
        return Failed(Errno(EBADF));
    // An early-flush error fails Sync without calling fsync. handedOver_ restarts because the
    // whole file is being flushed.
    const SystemError early = EndEarlyFlush();
    handedOver_ = 0;
    if (early)
        return Failed(early);
    if (const int injected = InjectedOnFile(FileStep::Flush, fd_.Get()))
        return Failed(Errno(injected));
    return ::fsync(Fd(fd_.Get())) == 0 || Failed(Errno(errno));
}

void File::StartWriteBack(std::uint64_t offset, std::uint64_t length) {
    // Below this much, the flush at the end is short and no thread pays off.
    constexpr std::uint64_t kEarlyFlushStep = 16 * 1024 * 1024;
    if (!fd_.IsOpen() || length == 0)
        return;
    (void)::sync_file_range(Fd(fd_.Get()), static_cast<off64_t>(offset),
                            static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
    // Sixteen calls of 1 MiB each reach the step, so the counter resets and one early flush is
    // requested. Smaller totals only start the kernel's write-back.
    handedOver_ += length;
    if (handedOver_ < kEarlyFlushStep)
        return;
    handedOver_ = 0;
    if (!earlyFlush_) {
        // If the duplicate cannot be made, Sync does all the flushing. handedOver_ is already
        // reset, so the next attempt waits for another full step.
        UniqueFd own(Native(::fcntl(Fd(fd_.Get()), F_DUPFD_CLOEXEC, 0)));
        if (!own.IsOpen())
            return;
        try {
            earlyFlush_ = std::make_unique<EarlyFlush>(std::move(own));
        } catch (...) {
            return;  // no thread: Sync does all the flushing, as without this
        }
    }
    earlyFlush_->Request();
}

bool File::Close() {
    // A failed early flush fails the close: the error may have been told to
    // that thread alone, and whoever opens the file again to flush it would
    // not hear of it.
    const SystemError early = EndEarlyFlush();
    handedOver_ = 0;
    // The descriptor is closed even after a failed early flush, and a close error is recorded in
    // place of the early one.
    if (!fd_.Reset())
        return Failed(Errno(errno));
    return !early || Failed(early);
}

void InjectWriteFaultAfter(std::uint64_t bytes) {
    // Budgets above LLONG_MAX are clamped, since a negative value means no fault.
    gWriteBudget.store(static_cast<long long>(std::min<std::uint64_t>(bytes, LLONG_MAX)));
}

void InjectEarlyFlushFault(bool fail) {
    gEarlyFlushFault.store(fail);
}

void ClearWriteFault() {
    gWriteBudget.store(-1);
}

void InjectReadFault(const FileIdentity& file, std::uint64_t afterBytes) {
    std::lock_guard lock(gReadFault.mutex);
    gReadFault.target = file;
    gReadFault.budget = afterBytes;
    // armed is set last, under the lock, after the new target and budget.
    gReadFault.armed = true;
}

void ClearReadFault() {
    std::lock_guard lock(gReadFault.mutex);
    gReadFault.armed = false;
}

void InjectFolderSyncFault(bool fail) {
    gFolderSyncFault = fail;
}

bool internal::FolderSyncFaultInjected() {
    return gFolderSyncFault.load();
}

void InjectKillAfterWrittenBytes(std::uint64_t bytes) {
    gKillBudget.store(static_cast<long long>(std::min<std::uint64_t>(bytes, LLONG_MAX)));
}

// Uses lstat, so a dangling link still counts as existing, and an empty path never does.
bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

// Returns nullopt when the entry exists, even as a dangling link. Otherwise the failure carries
// lstat's errno, or ENOENT for an empty path.
std::optional<Failure> EntryMissing(const std::string& path) {
    struct stat st {};
    if (path.empty())
        return SystemFailure("looking up", path, ENOENT);
    if (lstat(path.c_str(), &st) == 0)
        return std::nullopt;
    return SystemFailure("looking up", path, errno);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    // Follows links, unlike IsSymlink and InfoOf.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymlink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<FileInfo> InfoOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return InfoFromStat(st);
}

std::optional<FileInfo> TargetInfoOf(const std::string& path, SystemError* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error)
            *error = Errno(path.empty() ? ENOENT : errno);
        return std::nullopt;
    }
    return InfoFromStat(st);
}

bool RemoveFileIfSame(const std::string& path, const FileIdentity& identity) {
    const std::optional<FileInfo> info = InfoOf(path);
    // Removes the entry only when lstat still finds the same device and inode; a link is compared
    // as itself, not its target.
    if (!info || info->identity != identity)
        return false;
    if (const int injected = internal::InjectedError(FileStep::Remove, path)) {
        errno = injected;
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

std::string ResolvedPath(const std::string& path) {
    if (path.empty())
        return {};
    std::string resolved = RealPathOf(path);
    if (!resolved.empty())
        return resolved;
    // Missing or dangling: resolve the folder, then follow a link's text
    // (a bounded number of times) to where its target would be.
    std::string current = AbsoluteOf(path);
    // Follows at most 40 links, and a longer chain gives an empty string. If /a/link points at
    // "missing", /a is resolved, the link is read, and /a/missing is returned since it is no link.
    for (int hops = 0; hops < 40; ++hops) {
        const std::string folder = FolderPart(current);
        const std::string name = NamePart(current);
        const std::string realFolder = RealPathOf(folder.empty() ? "/" : folder);
        // When even the folder cannot be resolved, the path built so far is returned.
        if (realFolder.empty())
            return current;
        // Avoids a double slash when the folder is the root.
        const std::string joined = (realFolder == "/" ? "" : realFolder) + "/" + name;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(joined.c_str(), target, sizeof target - 1);
        if (n < 0)
            return joined;
        target[n] = '\0';
        current = target[0] == '/' ? std::string(target) : realFolder + "/" + target;
    }
    return {};
}

std::optional<std::uint64_t> FileSize(const std::string& path, SystemError* error) {
    SystemError err;
    // Opens the file to read its size, so a folder fails with EISDIR, and so does any file that
    // cannot be opened for reading.
    File f = File::Open(path, OpenMode::Read, &err);
    if (!f.IsOpen()) {
        if (error)
            *error = err;
        return std::nullopt;
    }
    auto size = f.Size();
    if (!size && error)
        *error = f.LastError();
    return size;
}

bool RemoveFile(const std::string& path) {
    if (const int injected = internal::InjectedError(FileStep::Remove, path)) {
        errno = injected;
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool SetAttributesNormal(const std::string& path) {
    // A link is left alone and counts as success. Otherwise only the owner write bit is added and
    // the other bits are kept; a failed open gives false.
    if (IsSymlink(path))
        return true;
    // On the descriptor, so a link swapped in after the test is never followed.
    File file = File::Open(path, OpenMode::ReadNoFollow);
    const std::optional<FileInfo> info = file.Info();
    return info && file.SetPermissions(Permissions::FromSystem(info->permissions.Bits() | S_IWUSR));
}

bool RenameNoReplace(const std::string& from, const std::string& to, Failure* why) {
    const auto fail = [&](int error) {
        if (why != nullptr)
            *why = SystemFailure("renaming", from + " to " + to, error);
        return false;
    };
    if (const int injected = internal::InjectedError(FileStep::Rename, from, to))
        return fail(injected);
    // Within one volume, link + unlink refuses an existing target atomically.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // EEXIST from link is final. Other link errors, such as across volumes, fall back to rename
    // once the target is seen to be absent.
    if (errno == EEXIST)
        return fail(EEXIST);
    if (PathExists(to))
        return fail(EEXIST);
    return ::rename(from.c_str(), to.c_str()) == 0 || fail(errno);
}

bool RenameReplace(const std::string& from, const std::string& to, Failure* why) {
    if (const int injected = internal::InjectedError(FileStep::Rename, from, to)) {
        if (why != nullptr)
            *why = SystemFailure("renaming", from + " to " + to, Errno(injected));
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (why != nullptr)
        *why = SystemFailure("renaming", from + " to " + to, errno);
    return false;
}

bool CopyFileReplace(const std::string& from, const std::string& to, const FileIdentity* expected,
                     Failure* why) {
    SystemError openError;
    // Opened no-follow, so a link or FIFO at the source is refused.
    File in = File::Open(from, OpenMode::ReadNoFollow, &openError);
    if (!in.IsOpen()) {
        if (why != nullptr)
            *why = SystemFailure("opening", from, openError);
        return false;
    }
    const std::optional<FileInfo> source = in.Info();
    // When an identity is expected, a different file at the source fails with ESTALE, while an
    // fstat failure reports the File's last error.
    if (!source || (expected != nullptr && source->identity != *expected)) {
        if (why != nullptr)
            *why = SystemFailure(source ? "opening" : "reading", from,
                                 source ? Errno(ESTALE) : in.LastError());
        return false;
    }
    const Folder target = Folder::OpenResolved(FolderOf(to), std::nullopt, why);
    if (!target.IsOpen() || !target.CopyInto(in, NamePart(to), why))
        return false;
    target.Sync();
    return true;
}

bool SyncParentFolder(const std::string& path, Failure* why) {
    std::string folder = FolderPart(path);
    // A path with no slash flushes ".", and a name directly under the root, like "/x", flushes
    // "/".
    if (folder.empty())
        folder = path.rfind('/') == 0 ? "/" : ".";
    const auto fail = [&](int error) {
        if (why != nullptr)
            *why = SystemFailure("flushing", folder, error);
        return false;
    };
    // The global flag is checked first, then a fault set for this folder; neither touches the
    // disk.
    if (gFolderSyncFault.load())
        return fail(EIO);
    if (const int injected = internal::InjectedError(FileStep::FlushFolder, folder))
        return fail(injected);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    const bool ok = ::fsync(fd) == 0 || fail(errno);
    ::close(fd);
    return ok;
}

bool CreateFolder(const std::string& path, const Permissions& permissions) {
    // An existing folder counts as success, while an existing entry of another kind does not.
    // IsDirectory follows links, so a link to a folder also passes.
    if (::mkdir(path.c_str(), static_cast<mode_t>(permissions.Bits())) == 0)
        return true;
    return errno == EEXIST && IsDirectory(path);
}

std::optional<std::vector<DirEntry>> ListFolder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<DirEntry> out;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        DirEntry entry;
        entry.name = e->d_name;
        struct stat st {};
        const std::string full = path + "/" + entry.name;
        // An entry whose lstat fails is still listed, with default fields. Size and times come
        // from the entry itself, while a link is marked as a folder when its target is one.
        if (lstat(full.c_str(), &st) == 0) {
            entry.isSymlink = S_ISLNK(st.st_mode);
            struct stat target {};
            entry.isDirectory = entry.isSymlink
                                    ? (stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
                                    : S_ISDIR(st.st_mode);
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.changeTime = st.st_mtim.tv_sec;
            entry.changeTimeNs = st.st_mtim.tv_nsec;
        }
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    return out;
}

bool AppendToFile(const std::string& path, const std::string& bytes) {
    // Never through a planted link, never blocking on a planted FIFO; a new
    // file is private.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // Anything but a regular file is refused before writing.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // One write per entry: appends from other threads and processes stay whole.
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return written;
}

// Gives everything before the last slash; no slash gives an empty string, and so does "/x".
std::string FolderPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Gives everything after the last slash; a trailing slash gives an empty name.
std::string NamePart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
