// Files on Windows: handles opened with the W calls on long paths, every
// share mode granted (as POSIX systems behave), reparse points refused where
// no link may be followed, identities read from the handle, deletion by the
// handle after its identity is checked, renames written through.
#include "platform/File.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "FileFaults.h"
#include "Native.h"
// After windows.h, whose types it uses.
#include <winioctl.h>
#include "Wide.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/Volumes.h"

namespace platform {

namespace {

using windows::H;
using windows::N;

// What a killed test process exits with: 128 + SIGKILL, as a shell reports
// a process killed on POSIX systems.
constexpr UINT kKilledExitCode = 137;
// ReadFile and WriteFile take a DWORD; larger transfers go in pieces.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Bytes still allowed before injected write failures start; negative: no fault.
std::atomic<long long> gWriteBudget{-1};
// Injected read failures: reads of one file fail once `budget` more bytes are read.
struct ReadFault {
    std::mutex mutex;
    std::atomic<bool> armed{false};
    FileIdentity target;
    std::uint64_t budget = 0;
};
ReadFault gReadFault;
// Bytes still allowed before the process is killed; negative: never.
std::atomic<long long> gKillBudget{-1};
// Folder flushes fail while set.
std::atomic<bool> gFolderSyncFault{false};
// Flushes on a file's early flush thread fail while set.
std::atomic<bool> gEarlyFlushFault{false};

SystemError Code(DWORD code) {
    return SystemError(static_cast<long>(code));
}

// Shortens `allowed` to what the read fault leaves for this handle's file.
void TakeReadBudget(HANDLE handle, std::size_t& allowed) {
    if (!gReadFault.armed.load())
        return;
    const std::optional<FileId> id = windows::IdOfHandle(handle);
    if (!id)
        return;
    std::lock_guard lock(gReadFault.mutex);
    if (!gReadFault.armed.load() || *id != gReadFault.target)
        return;
    allowed = static_cast<std::size_t>(std::min<std::uint64_t>(gReadFault.budget, allowed));
    gReadFault.budget -= allowed;
}

// Shortens `allowed` to what the kill budget leaves; true when the process is
// to be killed once that much is written.
bool TakeKillBudget(std::size_t& allowed) {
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

// Ends the process at once, as a power cut would: no destructor, no flush.
[[noreturn]] void KillNow() {
    TerminateProcess(GetCurrentProcess(), kKilledExitCode);
    ExitProcess(kKilledExitCode);
}

bool NoFollowMode(OpenMode mode) {
    return mode == OpenMode::ReadNoFollow || mode == OpenMode::ReadWriteNoFollow;
}

bool CreatingMode(OpenMode mode) {
    return mode == OpenMode::CreateAlways || mode == OpenMode::CreateNew ||
           mode == OpenMode::AppendAlways;
}

// The modes that open a reparse point itself and refuse it: the no-follow
// ones and the two that make a file (appending follows a link, as on POSIX
// systems).
bool RefusesLinks(OpenMode mode) {
    return NoFollowMode(mode) || mode == OpenMode::CreateAlways || mode == OpenMode::CreateNew;
}

// Every handle may read its own attributes and access list, so Info() and a
// copy's permissions work whatever the mode.
constexpr DWORD kAlways = FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

DWORD AccessOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
        case OpenMode::ReadNoFollow:
            return GENERIC_READ | kAlways;
        case OpenMode::WriteExisting:
            return GENERIC_WRITE | kAlways;
        case OpenMode::AppendAlways:
            // Without FILE_WRITE_DATA every write lands at the end, whole.
            return FILE_APPEND_DATA | kAlways;
        case OpenMode::ReadWriteExisting:
        case OpenMode::CreateAlways:
        case OpenMode::CreateNew:
        case OpenMode::ReadWriteNoFollow:
            return GENERIC_READ | GENERIC_WRITE | kAlways;
    }
    return GENERIC_READ | kAlways;
}

DWORD DispositionOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::CreateAlways:
            return CREATE_ALWAYS;
        case OpenMode::CreateNew:
            return CREATE_NEW;
        case OpenMode::AppendAlways:
            return OPEN_ALWAYS;
        default:
            return OPEN_EXISTING;
    }
}

// The security descriptor a new file of `permissions` gets: the private one,
// the access list a value read from another file carries, or none (what the
// folder passes on).
PSECURITY_DESCRIPTOR DescriptorFor(const Permissions& permissions) {
    if (PSECURITY_DESCRIPTOR fixed = windows::SecurityFor(permissions))
        return fixed;
    if (!permissions.AccessList().empty())
        return const_cast<char*>(permissions.AccessList().data());
    return nullptr;
}

FileInfo InfoFrom(HANDLE handle, const windows::HandleInfo& native) {
    FileInfo info;
    info.identity = native.identity;
    info.permissions = windows::PermissionsOfHandle(handle, native.attributes);
    info.symlink = (native.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info.regular =
        native.disk && !info.symlink && (native.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.size = native.size;
    info.modifiedTime = native.modifiedTime;
    return info;
}

// Opens `path` with the W call on its long form; Invalid when it could not
// be opened (*error says why). The caller owns the handle.
NativeHandle OpenRaw(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                     SystemError* error, PSECURITY_DESCRIPTOR security = nullptr) {
    const std::wstring wide = path.empty() ? std::wstring() : windows::LongPath(path);
    if (wide.empty()) {
        *error = Code(path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
        return NativeHandle::Invalid;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    const HANDLE handle =
        CreateFileW(wide.c_str(), access, windows::kShareAll,
                    security != nullptr ? &attributes : nullptr, disposition, flags, nullptr);
    *error = handle == INVALID_HANDLE_VALUE ? windows::LastError() : SystemError();
    return N(handle);
}

UniqueFd OpenPath(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                  SystemError* error) {
    return UniqueFd(OpenRaw(path, access, disposition, flags, error));
}

// Opens `path` for its attributes and access list (a folder too); with
// `follow` false the reparse point itself rather than what it leads to.
UniqueFd OpenForInfo(const std::string& path, bool follow, SystemError* error) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return OpenPath(path, FILE_READ_ATTRIBUTES | READ_CONTROL, OPEN_EXISTING, flags, error);
}

std::optional<FileInfo> InfoOfPath(const std::string& path, bool follow, SystemError* error) {
    SystemError openError;
    const UniqueFd handle = OpenForInfo(path, follow, &openError);
    const std::optional<windows::HandleInfo> native =
        handle.IsOpen() ? windows::InfoOfHandle(H(handle.Get())) : std::nullopt;
    if (!native) {
        if (error != nullptr)
            *error = handle.IsOpen() ? windows::LastError() : openError;
        return std::nullopt;
    }
    return InfoFrom(H(handle.Get()), *native);
}

// Where the open file lies now, for a fault set by name.
std::string PathOfHandle(HANDLE handle) {
    std::wstring final(512, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    if (n >= final.size()) {
        final.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    if (n == 0 || n >= final.size())
        return {};
    final.resize(n);
    return windows::WithoutLongPrefix(final);
}

// The error code of a fault set for this step on the open file; 0 when none.
int InjectedOnFile(FileStep step, NativeHandle handle) {
    if (!internal::FileStepsWatched())
        return 0;
    return internal::InjectedError(step, PathOfHandle(H(handle)));
}

// Opens the entry `path` names itself (a link is not followed) for deleting.
UniqueFd OpenForDelete(const std::string& path, SystemError* error) {
    return OpenPath(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, error);
}

// The target text of a symbolic link or junction open as `handle`; empty
// when it is neither. A relative target is returned as written.
std::string LinkTarget(HANDLE handle, bool* relative) {
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got < 8)
        return {};
    // The reparse data buffer's layouts, as the driver kit declares them.
    const auto u16 = [&](std::size_t at) {
        std::uint16_t v = 0;
        std::memcpy(&v, buffer.data() + at, sizeof v);
        return static_cast<std::size_t>(v);
    };
    std::uint32_t tag = 0;
    std::memcpy(&tag, buffer.data(), sizeof tag);
    std::size_t pathBuffer = 0;
    *relative = false;
    if (tag == IO_REPARSE_TAG_SYMLINK) {
        pathBuffer = 20;
        std::uint32_t flags = 0;
        std::memcpy(&flags, buffer.data() + 16, sizeof flags);
        *relative = (flags & 1) != 0;  // SYMLINK_FLAG_RELATIVE
    } else if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
        pathBuffer = 16;
    } else {
        return {};
    }
    // The print name when there is one, else the substitute name.
    std::size_t offset = u16(12);
    std::size_t length = u16(14);
    if (length == 0) {
        offset = u16(8);
        length = u16(10);
    }
    if (pathBuffer + offset + length > got)
        return {};
    std::wstring text(length / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), buffer.data() + pathBuffer + offset, length);
    if (text.rfind(L"\\??\\", 0) == 0)
        text = L"\\\\?\\" + text.substr(4);
    return windows::WithoutLongPrefix(text);
}

// The final path of what `path` leads to, when it leads anywhere.
std::optional<std::string> FinalPathOf(const std::string& path) {
    SystemError error;
    const UniqueFd handle = OpenForInfo(path, true, &error);
    if (!handle.IsOpen())
        return std::nullopt;
    const std::string final = PathOfHandle(H(handle.Get()));
    if (final.empty())
        return std::nullopt;
    return final;
}

}  // namespace

int internal::SystemErrorOf(FileError error) {
    switch (error) {
        case FileError::AccessDenied:
            return ERROR_ACCESS_DENIED;
        case FileError::ReadOnlyVolume:
            return ERROR_WRITE_PROTECT;
        case FileError::NoSpace:
            return ERROR_DISK_FULL;
        case FileError::DeviceError:
            return ERROR_IO_DEVICE;
    }
    return ERROR_IO_DEVICE;
}

std::string FileErrorText(FileError error) {
    return SystemFailure("", "", Code(static_cast<DWORD>(internal::SystemErrorOf(error)))).Reason();
}

File File::Open(const std::string& path, OpenMode mode, SystemError* error,
                const Permissions& permissions) {
    if (const int injected =
            internal::InjectedError(CreatingMode(mode) ? FileStep::Create : FileStep::Open, path))
        return Adopt(NativeHandle::Invalid, mode, Code(static_cast<DWORD>(injected)), error);
    SystemError openError;
    if (mode == OpenMode::CreateAlways) {
        // Replace a planted link instead of writing through it.
        const UniqueFd entry = OpenForDelete(path, &openError);
        const std::optional<windows::HandleInfo> info =
            entry.IsOpen() ? windows::InfoOfHandle(H(entry.Get())) : std::nullopt;
        if (info && (info->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            windows::DeleteHandle(H(entry.Get()));
    }
    // The reparse point itself is what a creating or no-follow open gets,
    // and Adopt refuses it; plain opens follow links as on POSIX systems.
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (RefusesLinks(mode))
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const NativeHandle handle =
        OpenRaw(path, AccessOf(mode), DispositionOf(mode), flags, &openError,
                CreatingMode(mode) ? DescriptorFor(permissions) : nullptr);
    if (handle == NativeHandle::Invalid && openError.Is(ErrorKind::AccessDenied)) {
        // Windows refuses a folder opened as a file with "access denied"; a
        // no-follow open says what it says of anything but a regular file.
        const std::optional<FileInfo> info = InfoOfPath(path, !NoFollowMode(mode), nullptr);
        if (info && !info->symlink && !info->regular)
            openError = NoFollowMode(mode) ? Code(ERROR_INVALID_PARAMETER)
                                           : SystemError::Of(ErrorKind::IsFolder);
    }
    return Adopt(handle, mode, openError, error);
}

File File::Adopt(NativeHandle handle, OpenMode mode, SystemError openError, SystemError* error) {
    const auto failed = [&](SystemError why) {
        if (error)
            *error = why;
        File closed;
        closed.error_ = why;
        return closed;
    };
    if (handle == NativeHandle::Invalid)
        return failed(openError);
    UniqueFd owned(handle);
    // Pipes, consoles and devices have no identity to read: a no-follow open
    // refuses them, a plain one takes them as they are.
    if (GetFileType(H(handle)) != FILE_TYPE_DISK) {
        if (NoFollowMode(mode))
            return failed(Code(ERROR_INVALID_PARAMETER));
    } else {
        const std::optional<windows::HandleInfo> info = windows::InfoOfHandle(H(handle));
        if (!info)
            return failed(windows::LastError());
        const bool link = (info->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool folder = (info->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The reparse point itself was opened: refused, never followed.
        if (link && RefusesLinks(mode))
            return failed(Code(ERROR_CANT_ACCESS_FILE));
        if (folder)
            return failed(NoFollowMode(mode) ? Code(ERROR_INVALID_PARAMETER)
                                             : SystemError::Of(ErrorKind::IsFolder));
    }
    if (mode == OpenMode::AppendAlways &&
        !SetFilePointerEx(H(handle), LARGE_INTEGER{}, nullptr, FILE_END))
        return failed(windows::LastError());
    if (error)
        *error = SystemError();
    File file;
    file.fd_ = std::move(owned);
    return file;
}

bool File::Failed(SystemError error) {
    error_ = error;
    return false;
}

long long File::Read(void* buffer, std::size_t size) {
    if (!fd_.IsOpen()) {
        Failed(SystemError::Of(ErrorKind::Closed));
        return -1;
    }
    if (const int injected = InjectedOnFile(FileStep::Read, fd_.Get())) {
        Failed(Code(static_cast<DWORD>(injected)));
        return -1;
    }
    std::size_t allowed = size;
    TakeReadBudget(H(fd_.Get()), allowed);
    std::size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < allowed) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min(allowed - done, kMaxTransfer));
        if (!ReadFile(H(fd_.Get()), p + done, want, &n, nullptr)) {
            if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE)
                break;
            Failed(windows::LastError());
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    if (done == allowed && allowed < size) {
        Failed(Code(ERROR_IO_DEVICE));
        return -1;
    }
    return static_cast<long long>(done);
}

std::size_t File::Write(const void* buffer, std::size_t size) {
    if (!fd_.IsOpen()) {
        Failed(SystemError::Of(ErrorKind::Closed));
        return 0;
    }
    if (const int injected = InjectedOnFile(FileStep::Write, fd_.Get())) {
        Failed(Code(static_cast<DWORD>(injected)));
        return 0;
    }
    std::size_t allowed = size;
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
    const bool kill = TakeKillBudget(allowed);
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < allowed) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min(allowed - done, kMaxTransfer));
        if (!WriteFile(H(fd_.Get()), p + done, want, &n, nullptr) || n == 0) {
            if (kill)
                KillNow();
            Failed(n == 0 && GetLastError() == ERROR_SUCCESS ? Code(ERROR_WRITE_FAULT)
                                                             : windows::LastError());
            return done;
        }
        done += n;
    }
    if (kill)
        KillNow();
    if (injected)
        Failed(Code(ERROR_DISK_FULL));
    return done;
}

bool File::Seek(std::uint64_t position) {
    if (!fd_.IsOpen())
        return Failed(SystemError::Of(ErrorKind::Closed));
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(H(fd_.Get()), to, nullptr, FILE_BEGIN) || Failed(windows::LastError());
}

bool File::SeekToEnd() {
    if (!fd_.IsOpen())
        return Failed(SystemError::Of(ErrorKind::Closed));
    return SetFilePointerEx(H(fd_.Get()), LARGE_INTEGER{}, nullptr, FILE_END) ||
           Failed(windows::LastError());
}

std::optional<std::uint64_t> File::Position() {
    LARGE_INTEGER at{};
    if (!fd_.IsOpen() || !SetFilePointerEx(H(fd_.Get()), LARGE_INTEGER{}, &at, FILE_CURRENT))
        return std::nullopt;
    return static_cast<std::uint64_t>(at.QuadPart);
}

std::optional<std::uint64_t> File::Size() {
    LARGE_INTEGER size{};
    if (!fd_.IsOpen() || !GetFileSizeEx(H(fd_.Get()), &size)) {
        Failed(!fd_.IsOpen() ? SystemError::Of(ErrorKind::Closed) : windows::LastError());
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool File::Truncate(std::uint64_t size) {
    if (!fd_.IsOpen())
        return Failed(SystemError::Of(ErrorKind::Closed));
    // The end moves; the position stays, as with ftruncate.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(H(fd_.Get()), FileEndOfFileInfo, &end, sizeof end) ||
           Failed(windows::LastError());
}

std::optional<FileInfo> File::Info() const {
    if (!fd_.IsOpen())
        return std::nullopt;
    const std::optional<windows::HandleInfo> native = windows::InfoOfHandle(H(fd_.Get()));
    if (!native)
        return std::nullopt;
    return InfoFrom(H(fd_.Get()), *native);
}

bool File::SetPermissions(const Permissions& permissions) {
    if (!fd_.IsOpen())
        return Failed(SystemError::Of(ErrorKind::Closed));
    const SystemError error = windows::ApplyPermissions(H(fd_.Get()), permissions);
    return !error || Failed(error);
}

bool File::SetModifiedTime(std::int64_t secondsSince1970) {
    if (!fd_.IsOpen())
        return Failed(SystemError::Of(ErrorKind::Closed));
    // Through a handle of its own with the right to change times, so a file
    // opened for reading can have them set too.
    NTSTATUS status = 0;
    const UniqueFd writable(N(windows::Reopen(H(fd_.Get()), FILE_WRITE_ATTRIBUTES, &status)));
    if (!writable.IsOpen())
        return Failed(windows::FromStatus(status));
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    basic.LastWriteTime.QuadPart = secondsSince1970 * 10000000LL + 116444736000000000LL;
    basic.LastAccessTime = basic.LastWriteTime;
    return SetFileInformationByHandle(H(writable.Get()), FileBasicInfo, &basic, sizeof basic) ||
           Failed(windows::LastError());
}

// Flushes one file's data (FlushFileBuffers) on a thread of its own whenever
// asked, so the storage empties its cache while the writer goes on. It holds
// its own handle of the file. A flush that fails is remembered for the final
// Sync.
class File::EarlyFlush {
  public:
    explicit EarlyFlush(UniqueFd fd) : fd_(std::move(fd)) {
        thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
    }
    ~EarlyFlush() { Finish(); }
    EarlyFlush(const EarlyFlush&) = delete;
    EarlyFlush& operator=(const EarlyFlush&) = delete;

    void Request() {
        std::lock_guard lock(mutex_);
        requested_ = true;
        changed_.notify_all();
    }
    // Lets a flush under way end and stops the thread; the first error seen.
    SystemError Finish() {
        if (thread_.joinable()) {
            thread_.request_stop();
            changed_.notify_all();
            thread_.join();
        }
        return error_;
    }

  private:
    void Loop(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A request made before the stop is still carried out, so a
            // failure it meets always reaches Finish.
            if (!changed_.wait(lock, stop, [this] { return requested_; }))
                return;
            requested_ = false;
            lock.unlock();
            const SystemError error = gEarlyFlushFault.load()          ? Code(ERROR_IO_DEVICE)
                                      : FlushFileBuffers(H(fd_.Get())) ? SystemError()
                                                                       : windows::LastError();
            lock.lock();
            if (!error_)
                error_ = error;
        }
    }

    UniqueFd fd_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool requested_ = false;  // guarded
    SystemError error_;       // guarded until the thread is joined
    std::jthread thread_;     // last: stopped before the rest goes
};

File::File() = default;
File::File(NativeHandle fd) : fd_(fd) {}
File::~File() = default;
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;

UniqueFd File::ReleaseDescriptor() {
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
        return Failed(SystemError::Of(ErrorKind::Closed));
    const SystemError early = EndEarlyFlush();
    handedOver_ = 0;
    if (early)
        return Failed(early);
    if (const int injected = InjectedOnFile(FileStep::Flush, fd_.Get()))
        return Failed(Code(static_cast<DWORD>(injected)));
    if (FlushFileBuffers(H(fd_.Get())))
        return true;
    // A handle that may only read cannot be flushed, and has nothing of its
    // own to flush: POSIX systems let fsync succeed there too.
    if (GetLastError() == ERROR_ACCESS_DENIED) {
        NTSTATUS status = 0;
        const UniqueFd writable(N(windows::Reopen(H(fd_.Get()), FILE_WRITE_DATA, &status)));
        if (!writable.IsOpen())
            return true;
        return FlushFileBuffers(H(writable.Get())) || Failed(windows::LastError());
    }
    return Failed(windows::LastError());
}

void File::StartWriteBack(std::uint64_t offset, std::uint64_t length) {
    // Windows has no hint to start writing a range back; the early flush
    // thread alone empties the caches while writing goes on. Below this
    // much, the flush at the end is short and no thread pays off.
    constexpr std::uint64_t kEarlyFlushStep = 16 * 1024 * 1024;
    (void)offset;
    if (!fd_.IsOpen() || length == 0)
        return;
    handedOver_ += length;
    if (handedOver_ < kEarlyFlushStep)
        return;
    handedOver_ = 0;
    if (!earlyFlush_) {
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), H(fd_.Get()), GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return;
        try {
            earlyFlush_ = std::make_unique<EarlyFlush>(UniqueFd(N(own)));
        } catch (...) {
            return;  // no thread: Sync does all the flushing, as without this
        }
    }
    earlyFlush_->Request();
}

bool File::Close() {
    // A failed early flush fails the close, as on POSIX systems.
    const SystemError early = EndEarlyFlush();
    handedOver_ = 0;
    if (!fd_.Reset())
        return Failed(windows::LastError());
    return !early || Failed(early);
}

void InjectWriteFaultAfter(std::uint64_t bytes) {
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

bool PathExists(const std::string& path) {
    return !EntryMissing(path);
}

std::optional<Failure> EntryMissing(const std::string& path) {
    const std::wstring wide = path.empty() ? std::wstring() : windows::LongPath(path);
    if (wide.empty())
        return SystemFailure("looking up", path, ErrorKind::NotFound);
    // The entry itself: a link is not followed, and a dangling one counts.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return SystemFailure("looking up", path, windows::LastError());
}

bool IsDirectory(const std::string& path) {
    SystemError error;
    const UniqueFd handle = OpenForInfo(path, true, &error);
    const std::optional<windows::HandleInfo> info =
        handle.IsOpen() ? windows::InfoOfHandle(H(handle.Get())) : std::nullopt;
    return info && (info->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSymlink(const std::string& path) {
    const std::wstring wide = path.empty() ? std::wstring() : windows::LongPath(path);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<FileInfo> InfoOf(const std::string& path) {
    return InfoOfPath(path, false, nullptr);
}

std::optional<FileInfo> TargetInfoOf(const std::string& path, SystemError* error) {
    return InfoOfPath(path, true, error);
}

bool RemoveFileIfSame(const std::string& path, const FileIdentity& identity) {
    // Checked and deleted through one handle: nothing that takes the name
    // in between can be deleted instead.
    SystemError error;
    const UniqueFd entry = OpenForDelete(path, &error);
    const std::optional<FileId> id =
        entry.IsOpen() ? windows::IdOfHandle(H(entry.Get())) : std::nullopt;
    if (!id || *id != identity)
        return false;
    if (internal::InjectedError(FileStep::Remove, path) != 0)
        return false;
    return !windows::DeleteHandle(H(entry.Get()));
}

std::string ResolvedPath(const std::string& path) {
    if (path.empty())
        return {};
    std::string current = windows::FullPathText(path);
    if (current.empty())
        return {};
    // Missing or dangling: resolve the folder, then follow a link's target
    // (a bounded number of times) to where it would be.
    for (int hops = 0; hops < 40; ++hops) {
        if (const std::optional<std::string> final = FinalPathOf(current))
            return NormalizePathText(*final);
        const std::size_t cut = LastSeparator(current);
        if (cut == std::string::npos)
            return NormalizePathText(current);
        const std::string name = current.substr(cut + 1);
        std::string folder = current.substr(0, cut);
        if (folder.size() == 2 && folder[1] == ':')
            folder += '\\';
        const std::string realFolder = name.empty() ? folder : ResolvedPath(folder);
        if (realFolder.empty() || name.empty())
            return NormalizePathText(current);
        const std::string joined = JoinPath(realFolder, name);
        SystemError error;
        const UniqueFd entry = OpenForInfo(joined, false, &error);
        bool relative = false;
        const std::string target = entry.IsOpen() ? LinkTarget(H(entry.Get()), &relative) : "";
        if (target.empty())
            return NormalizePathText(joined);
        current = NormalizePathText(relative ? JoinPath(realFolder, target) : target);
    }
    return {};
}

std::optional<std::uint64_t> FileSize(const std::string& path, SystemError* error) {
    SystemError err;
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
        SetLastError(static_cast<DWORD>(injected));
        return false;
    }
    // The entry itself (a link, never what it leads to), whatever its
    // read-only attribute, as unlink would.
    SystemError error;
    const UniqueFd entry = OpenForDelete(path, &error);
    if (!entry.IsOpen())
        return false;
    const std::optional<windows::HandleInfo> info = windows::InfoOfHandle(H(entry.Get()));
    if (!info || ((info->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                  (info->attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0))
        return false;
    return !windows::DeleteHandle(H(entry.Get()));
}

bool SetAttributesNormal(const std::string& path) {
    if (IsSymlink(path))
        return true;
    // On the handle, so a link swapped in after the test is never followed.
    File file = File::Open(path, OpenMode::ReadNoFollow);
    const std::optional<FileInfo> info = file.Info();
    return info && file.SetPermissions(Permissions::FromSystem(info->permissions.Bits() & ~0x1u,
                                                               info->permissions.AccessList()));
}

namespace {

// MoveFileExW, written through: the new name is on disk when it returns.
bool MovePath(const std::string& from, const std::string& to, bool replace, Failure* why) {
    const auto fail = [&](SystemError error) {
        if (why != nullptr)
            *why = SystemFailure("renaming", from + " to " + to, error);
        return false;
    };
    if (const int injected = internal::InjectedError(FileStep::Rename, from, to))
        return fail(Code(static_cast<DWORD>(injected)));
    const std::wstring source = windows::LongPath(from);
    const std::wstring target = windows::LongPath(to);
    if (source.empty() || target.empty())
        return fail(Code(ERROR_INVALID_NAME));
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (replace)
        flags |= MOVEFILE_REPLACE_EXISTING;
    return MoveFileExW(source.c_str(), target.c_str(), flags) || fail(windows::LastError());
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to, Failure* why) {
    return MovePath(from, to, false, why);
}

bool RenameReplace(const std::string& from, const std::string& to, Failure* why) {
    return MovePath(from, to, true, why);
}

bool CopyFileReplace(const std::string& from, const std::string& to, const FileIdentity* expected,
                     Failure* why) {
    SystemError openError;
    File in = File::Open(from, OpenMode::ReadNoFollow, &openError);
    if (!in.IsOpen()) {
        if (why != nullptr)
            *why = SystemFailure("opening", from, openError);
        return false;
    }
    const std::optional<FileInfo> source = in.Info();
    if (!source || (expected != nullptr && source->identity != *expected)) {
        if (why != nullptr)
            *why = SystemFailure(source ? "opening" : "reading", from,
                                 source ? SystemError::Of(ErrorKind::Stale) : in.LastError());
        return false;
    }
    const Folder target = Folder::OpenResolved(FolderOf(to), std::nullopt, why);
    if (!target.IsOpen() || !target.CopyInto(in, NamePart(to), why))
        return false;
    target.Sync();
    return true;
}

bool SyncParentFolder(const std::string& path, Failure* why) {
    std::string folder = FolderOf(path);
    const auto fail = [&](SystemError error) {
        if (why != nullptr)
            *why = SystemFailure("flushing", folder, error);
        return false;
    };
    if (gFolderSyncFault.load())
        return fail(Code(ERROR_IO_DEVICE));
    if (const int injected = internal::InjectedError(FileStep::FlushFolder, folder))
        return fail(Code(static_cast<DWORD>(injected)));
    // Windows has no folder flush: renames are written through instead. The
    // folder must still be there.
    SystemError error;
    const UniqueFd held = OpenForInfo(folder, true, &error);
    return held.IsOpen() || fail(error);
}

bool CreateFolder(const std::string& path, const Permissions& permissions) {
    const std::wstring wide = path.empty() ? std::wstring() : windows::LongPath(path);
    if (wide.empty())
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, DescriptorFor(permissions), FALSE};
    if (CreateDirectoryW(wide.c_str(), attributes.lpSecurityDescriptor ? &attributes : nullptr))
        return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path);
}

std::optional<std::vector<DirEntry>> ListFolder(const std::string& path) {
    const std::wstring wide = path.empty() ? std::wstring() : windows::LongPath(path);
    if (wide.empty())
        return std::nullopt;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW((wide + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND && IsDirectory(path)
                   ? std::optional<std::vector<DirEntry>>(std::vector<DirEntry>())
                   : std::nullopt;
    std::vector<DirEntry> out;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        DirEntry entry;
        entry.name = windows::Narrow(name);
        entry.isSymlink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.isDirectory = entry.isSymlink
                                ? IsDirectory(JoinPath(path, entry.name))
                                : (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        LARGE_INTEGER written;
        written.LowPart = found.ftLastWriteTime.dwLowDateTime;
        written.HighPart = static_cast<LONG>(found.ftLastWriteTime.dwHighDateTime);
        entry.changeTime = windows::UnixSeconds(written);
        entry.changeTimeNs = (written.QuadPart % 10000000LL) * 100;
        out.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return out;
}

bool AppendToFile(const std::string& path, const std::string& bytes) {
    // Never through a planted link; a new file is private; only the end may
    // be written, so entries from other threads and processes stay whole.
    SystemError error;
    const UniqueFd file(OpenRaw(path, FILE_APPEND_DATA | kAlways, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, &error,
                                windows::PrivateSecurity()));
    if (!file.IsOpen())
        return false;
    const std::optional<windows::HandleInfo> info = windows::InfoOfHandle(H(file.Get()));
    if (!info || !info->disk ||
        (info->attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return false;
    if (bytes.size() > kMaxTransfer)
        return false;
    DWORD written = 0;
    return WriteFile(H(file.Get()), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

std::string FolderPart(const std::string& path) {
    const std::size_t cut = LastSeparator(path);
    if (cut == std::string::npos)
        return std::string();
    // "C:\name" lies in "C:\", not in "C:" (the drive's current folder).
    if (cut == 2 && path[1] == ':')
        return path.substr(0, 3);
    return path.substr(0, cut);
}

std::string NamePart(const std::string& path) {
    const std::size_t cut = LastSeparator(path);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace platform
