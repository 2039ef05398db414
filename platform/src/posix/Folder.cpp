/*
 * Opens folders as path-only descriptors without following any symbolic link on the way, then acts
 * on entries by plain name relative to that descriptor, so later changes to the path text cannot
 * redirect it. OpenNoFollow tries one openat2 call that refuses links and falls back to opening
 * each component with O_NOFOLLOW; OpenResolved also checks the result against an expected
 * identity. Each name operation checks that the folder is open and the name plain, takes on the
 * folder's file-system user through ActingScope, consults fault injection and reports through an
 * optional Failure. CopyInto combines Create, RenameReplace and RemoveIfSame to replace a file
 * through a random temporary.
 */
#include "platform/Folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "FileFaults.h"
#include "Posix.h"
#include "platform/Volumes.h"

namespace platform {

namespace {

// Set through InjectNoSinglePassFolderOpen to make OpenInOnePass answer ENOSYS, forcing the
// componentwise walk; atomic since any thread may open folders.
std::atomic<bool> gNoSinglePassOpen{false};

// O_PATH gives a handle usable as a base for *at calls and fstat, not for reading; O_DIRECTORY
// makes a non-folder fail.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr char kLinkOnPath[] = "A folder on the path is a symbolic link";

// Built the same way as in FileIdentity.cpp: device, zero, inode.
FileId IdOf(const struct stat& st) {
    return FileId(static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino));
}

// Repeats the call while it fails with EINTR, so an arriving signal does not surface as a failure;
// any other result, errno included, is returned as is.
int Retry(const auto& call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// One call that refuses every link on the way, where the kernel has it;
// -1 with errno ENOSYS when it does not (or a sandbox forbids the call).
int OpenInOnePass(const std::string& path) {
#ifdef SYS_openat2
    // The injected switch answers just like a kernel without openat2.
    if (gNoSinglePassOpen.load()) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = kFolderFlags;
    // RESOLVE_NO_SYMLINKS fails with ELOOP on a link anywhere in the path, which OpenNoFollow
    // reads as a link found.
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fd = Retry([&] {
        return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    });
    // These errors say the call itself is unavailable, not that the path failed, so all become
    // ENOSYS and the caller falls back.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG))
        errno = ENOSYS;
    return fd;
#else
    (void)path;
    errno = ENOSYS;
    return -1;
#endif
}

// Component by component from the root, none of them followed if it is a
// link. `linkFound` tells a link on the way from other failures.
int OpenComponentwise(const std::string& path, bool& linkFound) {
    // Walks from the root, so the path must be absolute; OpenNoFollow passes it through Absolute
    // first.
    int current = Retry([] { return ::open("/", kFolderFlags); });
    if (current < 0)
        return -1;
    // Index 1 skips the leading slash. "/a//b" yields "a", then "" (skipped), then "b".
    std::size_t at = 1;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(at, end - at);
        at = end + 1;
        // Empty components from doubled or trailing slashes and "." leave the current folder as it
        // is.
        if (component.empty() || component == ".")
            continue;
        const int next =
            Retry([&] { return ::openat(current, component.c_str(), kFolderFlags | O_NOFOLLOW); });
        // Saved before fstatat or close can overwrite errno.
        int error = errno;
        struct stat st {};
        // A failed open counts as a link only when the entry, looked at without following, is one;
        // other ENOTDIR causes leave linkFound false.
        if (next < 0 && error == ENOTDIR &&
            ::fstatat(current, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            linkFound = true;
        // An open that succeeded on something other than a folder (fstat on an O_PATH handle of a
        // link reports the link) ends the walk with ENOTDIR.
        if (next >= 0 && (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
            linkFound = S_ISLNK(st.st_mode);
            ::close(next);
            ::close(current);
            errno = ENOTDIR;
            return -1;
        }
        ::close(current);
        // The parent was closed above either way; on failure the saved errno is put back, since
        // close may change it.
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
    }
    return current;
}

// Relative paths are joined to the current directory; the empty result when getcwd fails tells
// OpenNoFollow to report errno.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return NormalizePathText(path);
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return std::string();
    return NormalizePathText(std::string(cwd) + "/" + path);
}

// Every report goes through here, so callers may pass null when they do not want the reason.
void Tell(Failure* why, Failure failure) {
    if (why != nullptr)
        *why = std::move(failure);
}

}  // namespace

namespace internal {

// The calling thread's file-system identity taken over for one operation and
// given back at its end. Only the file-system identity changes: signals,
// the log and the other threads keep the process's.
class ActingScope {
  public:
    // With no user the scope changes nothing and Ok is true.
    explicit ActingScope(const std::optional<FileSystemUser>& user) {
        if (!user)
            return;
        const auto uid = static_cast<uid_t>(user->user_);
        const auto gid = static_cast<gid_t>(user->group_);
        // Each call returns the previous value, kept for the destructor.
        previousGroup_ = static_cast<gid_t>(::setfsgid(gid));
        previousUser_ = static_cast<uid_t>(::setfsuid(uid));
        active_ = true;
        // setfsuid tells no failure: the identity now in force is asked for.
        ok_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid &&
              static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid;
    }
    // Restores only what the constructor changed; an inactive scope leaves the identity alone.
    ~ActingScope() {
        if (!active_)
            return;
        ::setfsuid(previousUser_);
        ::setfsgid(previousGroup_);
    }
    ActingScope(const ActingScope&) = delete;
    ActingScope& operator=(const ActingScope&) = delete;
    // False when the identity could not be taken: nothing may be done then.
    bool Ok() const { return !active_ || ok_; }

  private:
    // active_ records that a switch was made, ok_ whether the asked-for identity then held.
    bool active_ = false;
    bool ok_ = true;
    uid_t previousUser_ = 0;
    gid_t previousGroup_ = 0;
};

}  // namespace internal

using internal::ActingScope;

// Wraps the descriptor so Folder can hold it behind a unique_ptr; Get gives the raw int for the
// *at calls.
class Folder::Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(Native(fd)) {}
    int Get() const { return Fd(fd_.Get()); }

  private:
    UniqueFd fd_;
};

// Text only, no file-system access: "a/b" gives "a", "/b" gives "/", "b" gives ".".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void InjectNoSinglePassFolderOpen(bool force) {
    gNoSinglePassOpen = force;
}

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

// A default or moved-from Folder has no descriptor; each operation checks this first and fails
// with EBADF.
bool Folder::IsOpen() const {
    return fd_ != nullptr;
}

// Accepts a single entry name only, so no operation climbs out of the folder or reaches into a
// subfolder; an embedded NUL would cut the C string short.
bool Folder::IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Used for messages and fault-injection keys; the operations themselves act on the descriptor.
std::string Folder::PathOf(const std::string& name) const {
    return path_ == "/" ? "/" + name : path_ + "/" + name;
}

Folder Folder::OpenNoFollow(const std::string& path, Failure* why) {
    Folder folder;
    const std::string absolute = Absolute(path);
    if (absolute.empty()) {
        Tell(why, SystemFailure("opening", path, errno));
        return folder;
    }
    if (const int injected = internal::InjectedError(FileStep::OpenFolder, absolute)) {
        Tell(why, SystemFailure("opening", path, Errno(injected)));
        return folder;
    }
    int fd = OpenInOnePass(absolute);
    // ELOOP from openat2 or linkFound set by the walk is reported with kLinkOnPath instead of
    // errno.
    bool linkFound = fd < 0 && errno == ELOOP;
    if (fd < 0 && errno == ENOSYS)
        fd = OpenComponentwise(absolute, linkFound);
    if (fd < 0) {
        Tell(why, linkFound ? LibraryFailure("opening", path, kLinkOnPath)
                            : SystemFailure("opening", path, errno));
        return folder;
    }
    // The identity comes from the open handle, so it describes exactly the folder held.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Tell(why, SystemFailure("opening", path, errno));
        ::close(fd);
        return folder;
    }
    folder.fd_ = std::make_unique<Descriptor>(fd);
    // Kept for messages and fault keys.
    folder.path_ = absolute;
    folder.identity_ = IdOf(st);
    return folder;
}

Folder Folder::OpenResolved(const std::string& path, const std::optional<FileId>& expected,
                            Failure* why) {
    // The resolved text is opened with OpenNoFollow, so a link appearing in it afterwards makes
    // the open fail rather than be followed.
    const std::string resolved = ResolvedPath(path);
    if (resolved.empty()) {
        // errno when set, else ENOENT.
        Tell(why, SystemFailure("opening", path, errno != 0 ? errno : ENOENT));
        return Folder();
    }
    Folder folder = OpenNoFollow(resolved, why);
    // A mismatch means the path now names another folder, so the open one is dropped; with no
    // expected identity any folder is accepted.
    if (folder.IsOpen() && expected && folder.identity_ != *expected) {
        Tell(why,
             LibraryFailure("opening", path, "It is no longer the folder the item was found in"));
        return Folder();
    }
    return folder;
}

Folder Folder::Duplicate() const {
    Folder copy;
    if (!IsOpen())
        return copy;
    // A second descriptor for the same open folder, close-on-exec; on failure a closed Folder
    // comes back with no reason told.
    const int fd = ::fcntl(fd_->Get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return copy;
    copy.fd_ = std::make_unique<Descriptor>(fd);
    copy.path_ = path_;
    copy.identity_ = identity_;
    // The copy keeps the acting user, so it acts under the same identity.
    copy.user_ = user_;
    return copy;
}

// taken reports EEXIST so a caller can retry with another name, as CopyInto does.
File Folder::Create(const std::string& name, Failure* why, bool* taken) const {
    if (taken != nullptr)
        *taken = false;
    if (!IsOpen() || !IsPlainName(name)) {
        Tell(why, SystemFailure("creating", PathOf(name), IsOpen() ? EINVAL : EBADF));
        return File();
    }
    // The scope lasts to the method's end, so the new file is created, and owned, as the folder's
    // user.
    const ActingScope acting(user_);
    if (!acting.Ok()) {
        Tell(why, SystemFailure("creating", PathOf(name), EPERM));
        return File();
    }
    const int injected = internal::InjectedError(FileStep::Create, PathOf(name));
    // O_EXCL with O_NOFOLLOW fails on any existing entry, a link included, so success always means
    // a new file, made with the private mode.
    const int fd = injected != 0 ? -1 : Retry([&] {
        return ::openat(fd_->Get(), name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(Permissions::PrivateFile().Bits()));
    });
    const int openError = injected != 0 ? injected : (fd < 0 ? errno : 0);
    if (taken != nullptr)
        *taken = openError == EEXIST;
    SystemError error;
    // File::Adopt gets the descriptor and the open's error together and fills error; a failure is
    // told only when the result is closed.
    File file = File::Adopt(Native(fd), OpenMode::CreateNew, Errno(openError), &error);
    if (!file.IsOpen())
        Tell(why, SystemFailure("creating", PathOf(name), error));
    return file;
}

File Folder::Open(const std::string& name, OpenMode mode, Failure* why) const {
    // Only the two no-follow modes are accepted; any other fails with EINVAL before anything is
    // opened.
    const bool known = mode == OpenMode::ReadNoFollow || mode == OpenMode::ReadWriteNoFollow;
    const int flags = mode == OpenMode::ReadWriteNoFollow ? O_RDWR : O_RDONLY;
    if (!IsOpen() || !IsPlainName(name) || !known) {
        Tell(why, SystemFailure("opening", PathOf(name), IsOpen() ? EINVAL : EBADF));
        return File();
    }
    const ActingScope acting(user_);
    if (!acting.Ok()) {
        Tell(why, SystemFailure("opening", PathOf(name), EPERM));
        return File();
    }
    // O_NONBLOCK only until the type is known: a planted FIFO cannot hang it.
    const int injected = internal::InjectedError(FileStep::Open, PathOf(name));
    // O_NOFOLLOW makes a link at the name fail instead of being opened through.
    const int fd = injected != 0 ? -1 : Retry([&] {
        return ::openat(fd_->Get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    SystemError error;
    File file = File::Adopt(Native(fd), mode,
                            Errno(injected != 0 ? injected : (fd < 0 ? errno : 0)), &error);
    if (!file.IsOpen())
        Tell(why, SystemFailure("opening", PathOf(name), error));
    return file;
}

// Describes the entry itself, unfollowed; a closed folder, bad name, untaken identity or failed
// fstatat gives nothing.
std::optional<FileInfo> Folder::InfoOf(const std::string& name) const {
    if (!IsOpen() || !IsPlainName(name))
        return std::nullopt;
    const ActingScope acting(user_);
    struct stat st {};
    if (!acting.Ok() || ::fstatat(fd_->Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    FileInfo info;
    info.identity = IdOf(st);
    // 07777 keeps permission, set-id and sticky bits and drops the type bits.
    info.permissions = Permissions::FromSystem(static_cast<std::uint32_t>(st.st_mode & 07777));
    info.regular = S_ISREG(st.st_mode);
    info.symlink = S_ISLNK(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    // Whole seconds only.
    info.modifiedTime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return info;
}

// Nothing when the entry exists, a link counting as existing; otherwise a failure carrying
// fstatat's errno, such as ENOENT.
std::optional<Failure> Folder::EntryMissing(const std::string& name) const {
    if (!IsOpen() || !IsPlainName(name))
        return SystemFailure("looking up", PathOf(name), IsOpen() ? EINVAL : EBADF);
    const ActingScope acting(user_);
    struct stat st {};
    if (!acting.Ok())
        return SystemFailure("looking up", PathOf(name), EPERM);
    if (::fstatat(fd_->Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::nullopt;
    return SystemFailure("looking up", PathOf(name), errno);
}

bool Folder::RenameNoReplace(const std::string& from, const Folder& to, const std::string& toName,
                             Failure* why) const {
    const std::string what = PathOf(from) + " to " + to.PathOf(toName);
    const auto fail = [&](int error) {
        Tell(why, SystemFailure("renaming", what, error));
        return false;
    };
    if (!IsOpen() || !to.IsOpen())
        return fail(EBADF);
    if (!IsPlainName(from) || !IsPlainName(toName))
        return fail(EINVAL);
    const ActingScope acting(user_);
    if (!acting.Ok())
        return fail(EPERM);
    if (const int injected =
            internal::InjectedError(FileStep::Rename, PathOf(from), to.PathOf(toName)))
        return fail(injected);
    // RENAME_NOREPLACE makes the kernel refuse an existing target atomically.
    if (::renameat2(fd_->Get(), from.c_str(), to.fd_->Get(), toName.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean the flag or call is unsupported and lead to the fallback; any other
    // error is final.
    if (errno != EINVAL && errno != ENOSYS)
        return fail(errno);
    // A file system without the flag: a hard link refuses a taken name
    // atomically, then the old name goes.
    if (::linkat(fd_->Get(), from.c_str(), to.fd_->Get(), toName.c_str(), 0) != 0)
        return fail(errno);
    // If the old name cannot go, the new link is removed so the file does not keep two names, and
    // the first unlink's error is reported.
    if (::unlinkat(fd_->Get(), from.c_str(), 0) != 0) {
        const int error = errno;
        ::unlinkat(to.fd_->Get(), toName.c_str(), 0);
        return fail(error);
    }
    return true;
}

bool Folder::RenameReplace(const std::string& from, const Folder& to, const std::string& toName,
                           Failure* why) const {
    const std::string what = PathOf(from) + " to " + to.PathOf(toName);
    const auto fail = [&](int error) {
        Tell(why, SystemFailure("renaming", what, error));
        return false;
    };
    if (!IsOpen() || !to.IsOpen())
        return fail(EBADF);
    if (!IsPlainName(from) || !IsPlainName(toName))
        return fail(EINVAL);
    const ActingScope acting(user_);
    if (!acting.Ok())
        return fail(EPERM);
    if (const int injected =
            internal::InjectedError(FileStep::Rename, PathOf(from), to.PathOf(toName)))
        return fail(injected);
    // renameat replaces any existing target in one step; on failure fail(errno) makes the result
    // false.
    return ::renameat(fd_->Get(), from.c_str(), to.fd_->Get(), toName.c_str()) == 0 || fail(errno);
}

// Removes the entry only if it still has the identity the caller knew; the check and the unlink
// are separate calls.
bool Folder::RemoveIfSame(const std::string& name, const FileIdentity& identity,
                          Failure* why) const {
    const auto fail = [&](int error) {
        Tell(why, SystemFailure("removing", PathOf(name), error));
        return false;
    };
    if (!IsOpen())
        return fail(EBADF);
    if (!IsPlainName(name))
        return fail(EINVAL);
    const ActingScope acting(user_);
    if (!acting.Ok())
        return fail(EPERM);
    struct stat st {};
    if (::fstatat(fd_->Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (IdOf(st) != identity) {
        Tell(why, LibraryFailure("removing", PathOf(name), "Another file has taken its name"));
        return false;
    }
    if (const int injected = internal::InjectedError(FileStep::Remove, PathOf(name)))
        return fail(injected);
    return ::unlinkat(fd_->Get(), name.c_str(), 0) == 0 || fail(errno);
}

bool Folder::CopyInto(File& source, const std::string& name, Failure* why) const {
    // The source's info supplies the permissions, and reading starts at offset zero whatever its
    // position was.
    const std::optional<FileInfo> from = source.Info();
    if (!from || !source.Seek(0)) {
        Tell(why, SystemFailure("reading", PathOf(name), source.LastError()));
        return false;
    }
    // A private temporary of a random name beside the target, never reopened by name.
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string temporary;
    File out;
    // Up to 100 random names are tried; only a taken name moves on to another, and any other
    // create failure ends the copy with Create's reason.
    for (int attempt = 0; attempt < 100 && !out.IsOpen(); ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            Tell(why, SystemFailure("creating", PathOf(".korvane-copy"), errno));
            return false;
        }
        temporary = ".korvane-copy-";
        // Each random byte picks one of 36 characters, six in all; byte 200 gives 200 % 36 = 20,
        // the letter u.
        for (unsigned char r : random)
            temporary += kLetters[r % (sizeof kLetters - 1)];
        bool taken = false;
        out = Create(temporary, why, &taken);
        if (!out.IsOpen() && !taken)
            return false;
    }
    // All 100 names taken: false, with the last EEXIST already told by Create.
    if (!out.IsOpen())
        return false;
    // The temporary's identity lets cleanup remove only this file, not one that later took its
    // name.
    const std::optional<FileInfo> made = out.Info();
    bool ok = made.has_value();
    std::vector<char> buffer(1 << 16);
    // Copies in 64 KiB blocks until a read returns 0; a read or write failure stops the loop with
    // its reason told.
    while (ok) {
        const long long n = source.Read(buffer.data(), buffer.size());
        if (n < 0) {
            Tell(why, SystemFailure("reading", PathOf(name), source.LastError()));
            ok = false;
        } else if (n == 0) {
            break;
        } else if (!out.WriteAll(buffer.data(), static_cast<std::size_t>(n))) {
            Tell(why, SystemFailure("writing", PathOf(temporary), out.LastError()));
            ok = false;
        }
    }
    // Permissions from the source through ForCopy, then flush and close, all before the rename, so
    // the target name appears only on a flushed file.
    if (ok && !(out.SetPermissions(from->permissions.ForCopy()) && out.Sync() && out.Close())) {
        Tell(why, SystemFailure("writing", PathOf(temporary), out.LastError()));
        ok = false;
    }
    // On any failure the temporary is removed, provided its identity was read.
    ok = ok && RenameReplace(temporary, *this, name, why);
    if (!ok && made)
        RemoveIfSame(temporary, made->identity);
    return ok;
}

bool Folder::Sync(Failure* why) const {
    const auto fail = [&](int error) {
        Tell(why, SystemFailure("flushing", path_, error));
        return false;
    };
    if (!IsOpen())
        return fail(EBADF);
    // Two fault hooks are checked: a general one forcing EIO, and one keyed by the folder's path.
    if (internal::FolderSyncFaultInjected())
        return fail(EIO);
    if (const int injected = internal::InjectedError(FileStep::FlushFolder, path_))
        return fail(injected);
    // A path handle cannot be flushed; the folder itself, opened through it,
    // can ("." never leaves it).
    const ActingScope acting(user_);
    if (!acting.Ok())
        return fail(EPERM);
    const int fd =
        Retry([&] { return ::openat(fd_->Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return fail(errno);
    const bool ok = ::fsync(fd) == 0 || fail(errno);
    ::close(fd);
    return ok;
}

// Gives a reason when other users could plant or replace entries: the owner must be the effective
// user or root, and a group- or world-writable folder must be sticky. Nothing means it passed.
std::optional<std::string> Folder::UnsafeForTemporaries() const {
    struct stat st {};
    if (!IsOpen() || ::fstat(fd_->Get(), &st) != 0)
        return std::string("it cannot be examined");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return std::string("it belongs to another user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return std::string("other users may write it and it is not sticky");
    return std::nullopt;
}

std::optional<FileSystemUser> FileSystemUser::OwnerOfEntry(const Folder& folder,
                                                           const std::string& name) {
    // Only a root process switches identity; a root-owned entry, closed folder or bad name gives
    // nothing, so operations keep the process's identity.
    if (::geteuid() != 0 || !folder.IsOpen() || !Folder::IsPlainName(name))
        return std::nullopt;
    struct stat st {};
    if (::fstatat(folder.fd_->Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == 0)
        return std::nullopt;
    // The user's own group, as their login gives it; the file's group when the
    // user has no entry.
    gid_t group = st.st_gid;
    struct passwd entry {};
    struct passwd* found = nullptr;
    // Room for getpwuid_r's strings; if the call fails, the file's group is kept.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr)
        group = found->pw_gid;
    return FileSystemUser(static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(group));
}

}  // namespace platform
