// Held folders on Windows: a handle on the folder, reached component by
// component from its root with every reparse point refused, and every step
// on an item made by NtCreateFile and NtSetInformationFile relative to that
// handle, so a folder above that is renamed or exchanged for a link after
// the job opened it redirects nothing.
#include "platform/Folder.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <vector>

#include "FileFaults.h"
#include "Native.h"
#include "Wide.h"
#include "platform/PathText.h"
#include "platform/Volumes.h"

namespace platform {

namespace {

using windows::FromStatus;
using windows::H;
using windows::N;

// Given as a library failure, instead of the system error, when OpenComponentwise stopped because
// a component on the path is a reparse point.
constexpr char kLinkOnPath[] = "A folder on the path is a symbolic link";
// The folder handle may list and pass through the folder and read what it is.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
// Create passes this status on through `taken`, so CopyInto can tell a random name already in use,
// which it retries, from any other failure.
constexpr NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
// EntryMissing counts an entry in this state as still present.
constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056L);
// Returned when FILE_DIRECTORY_FILE meets a component that is a file; OpenComponentwise reports it
// as ERROR_DIRECTORY.
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103L);

// Wraps a Win32 error code; injected fault numbers are passed through it as the same kind of code.
SystemError Code(DWORD code) {
    return SystemError(static_cast<long>(code));
}

// A null `why` drops the failure; callers still learn the outcome from their return value.
void Tell(Failure* why, Failure failure) {
    if (why != nullptr)
        *why = std::move(failure);
}

// The length of the root of a full path written with '\' only: "C:\" (3)
// or "\\server\share\" (up to and with the separator after the share).
std::size_t RootLength(const std::string& path) {
    // A drive root: "C:\a\b" gives 3, the root "C:\".
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\')
        return 3;
    // A UNC path: for "\\srv\sh\dir" the server ends at index 5 and the share at 8, so 9 is
    // returned ("\\srv\sh\"). "\\srv\sh" with no separator after the share is taken whole. "\\srv"
    // gives 0.
    if (path.rfind("\\\\", 0) == 0) {
        const std::size_t server = path.find('\\', 2);
        if (server == std::string::npos)
            return 0;
        const std::size_t share = path.find('\\', server + 1);
        return share == std::string::npos ? path.size() : share + 1;
    }
    // Relative, drive-relative ("C:a") and rooted-without-drive ("\a") paths give 0, which the
    // caller refuses as a bad path name.
    return 0;
}

// Reads the attributes through the handle, so it describes the entry that was opened and not
// whatever the name leads to now. If the query fails, the answer is false.
bool IsLink(HANDLE handle) {
    FILE_BASIC_INFO basic{};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
           (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Component by component from the root, none of them followed if it is a
// reparse point. `linkFound` tells a link on the way from other failures.
UniqueFd OpenComponentwise(const std::string& path, bool& linkFound, SystemError& error) {
    const std::size_t root = RootLength(path);
    if (root == 0) {
        error = Code(ERROR_BAD_PATHNAME);
        return UniqueFd();
    }
    // A share root taken whole, as "\\srv\sh", gets a trailing '\' so the root text always ends in
    // a separator.
    std::string rootText = path.substr(0, root);
    if (rootText.back() != '\\')
        rootText += '\\';
    const std::wstring wideRoot = windows::LongPath(rootText);
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW return a handle on a folder; only this
    // first step goes by a full path name.
    UniqueFd current(N(CreateFileW(wideRoot.c_str(), kFolderAccess, windows::kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!current.IsOpen()) {
        error = windows::LastError();
        return current;
    }
    std::size_t at = root;
    // Each component is opened relative to the handle on its parent. Doubled or trailing
    // separators give empty components, which are skipped: "C:\a\\b" opens "a" and then "b".
    while (at < path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(at, end - at);
        at = end + 1;
        if (component.empty())
            continue;
        NTSTATUS status = 0;
        // FILE_OPEN_REPARSE_POINT opens a link itself rather than its target, so IsLink below can
        // see it. FILE_DIRECTORY_FILE makes a file component fail.
        const std::optional<HANDLE> next = windows::OpenRelative(
            H(current.Get()), windows::Wide(component), kFolderAccess, FILE_OPEN,
            FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &status);
        if (!next) {
            error = status == kNotADirectory ? Code(ERROR_DIRECTORY) : FromStatus(status);
            return UniqueFd();
        }
        // The child's handle replaces the parent's; at the end only the deepest folder's handle is
        // held.
        current = UniqueFd(N(*next));
        // Checked after every step, so a link anywhere below the root stops the walk, and
        // `linkFound` marks why.
        if (IsLink(H(current.Get()))) {
            linkFound = true;
            error = Code(windows::kReparsePointEncountered);
            return UniqueFd();
        }
    }
    return current;
}

// A random name for a temporary beside a target.
std::optional<std::string> RandomName(const std::string& prefix) {
    // 36 characters; the terminator is excluded by the `- 1` below.
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    // BCryptGenRandom returns an NTSTATUS, and a negative one is a failure. CopyInto then gives
    // up.
    if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
        return std::nullopt;
    std::string name = prefix;
    for (unsigned char r : random)
        name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

// Owns the folder's handle; Folder holds it through `fd_`, so a Folder is open exactly when `fd_`
// is set.
class Folder::Descriptor {
  public:
    explicit Descriptor(UniqueFd handle) : handle_(std::move(handle)) {}
    HANDLE Get() const { return H(handle_.Get()); }

  private:
    UniqueFd handle_;
};

std::string FolderOf(const std::string& path) {
    const std::size_t cut = LastSeparator(path);
    // No separator: "C:a" lies in the drive's current folder "C:"; any other bare name lies in
    // ".".
    if (cut == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    // A name in a root lies in the root itself ("C:\", "\").
    if (cut == 0 || (cut == 2 && path[1] == ':'))
        return path.substr(0, cut + 1);
    // "C:\a\b" gives "C:\a"; "C:\a" (cut at 2) and "\a" (cut at 0) give their roots above.
    return path.substr(0, cut);
}

// The flag has no effect on this platform.
void InjectNoSinglePassFolderOpen(bool force) {
    (void)force;  // Windows always opens a folder component by component
}

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

bool Folder::IsOpen() const {
    return fd_ != nullptr;
}

// The length 4 keeps the NUL inside the set of refused characters; a plain literal would end
// before it. "." and ".." are refused so no name can leave the folder.
bool Folder::IsPlainName(const std::string& name) {
    // No separator of either kind, and no ':' (which names a stream of a
    // file, or a drive).
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// Text only for failure messages and injected-fault lookups; no open in this file goes by it.
std::string Folder::PathOf(const std::string& name) const {
    return JoinPath(path_, name);
}

// The path is made full and normalized, then walked from its root. The handle's file identity is
// kept so OpenResolved and later checks can recognise this same folder.
Folder Folder::OpenNoFollow(const std::string& path, Failure* why) {
    Folder folder;
    const std::string absolute = NormalizePathText(windows::FullPathText(path));
    if (absolute.empty()) {
        Tell(why, SystemFailure("opening", path, Code(ERROR_BAD_PATHNAME)));
        return folder;
    }
    // An injected fault is looked up by the absolute path and returned before anything is opened.
    if (const int injected = internal::InjectedError(FileStep::OpenFolder, absolute)) {
        Tell(why, SystemFailure("opening", path, Code(static_cast<DWORD>(injected))));
        return folder;
    }
    bool linkFound = false;
    SystemError error;
    UniqueFd handle = OpenComponentwise(absolute, linkFound, error);
    // An open handle whose identity cannot be read is still a failure. Its error then comes from
    // LastError, while a failed walk gives the error it recorded.
    const std::optional<FileId> id =
        handle.IsOpen() ? windows::IdOfHandle(H(handle.Get())) : std::nullopt;
    if (!id) {
        Tell(why, linkFound ? LibraryFailure("opening", path, kLinkOnPath)
                            : SystemFailure("opening", path,
                                            handle.IsOpen() ? windows::LastError() : error));
        return folder;
    }
    folder.fd_ = std::make_unique<Descriptor>(std::move(handle));
    folder.path_ = absolute;
    folder.identity_ = *id;
    return folder;
}

// The path is first turned into ResolvedPath's text, and empty text counts as not found. If
// `expected` is given, a folder of any other identity at that path is refused, and the caller gets
// a closed Folder.
Folder Folder::OpenResolved(const std::string& path, const std::optional<FileId>& expected,
                            Failure* why) {
    const std::string resolved = ResolvedPath(path);
    if (resolved.empty()) {
        Tell(why, SystemFailure("opening", path, ErrorKind::NotFound));
        return Folder();
    }
    Folder folder = OpenNoFollow(resolved, why);
    if (folder.IsOpen() && expected && folder.identity_ != *expected) {
        Tell(why,
             LibraryFailure("opening", path, "It is no longer the folder the item was found in"));
        return Folder();
    }
    return folder;
}

// A second handle with the same access, carrying the same path, identity and user. If
// DuplicateHandle fails, a closed Folder comes back with no reason given.
Folder Folder::Duplicate() const {
    Folder copy;
    if (!IsOpen())
        return copy;
    HANDLE again = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), fd_->Get(), GetCurrentProcess(), &again, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return copy;
    copy.fd_ = std::make_unique<Descriptor>(UniqueFd(N(again)));
    copy.path_ = path_;
    copy.identity_ = identity_;
    copy.user_ = user_;
    return copy;
}

// FILE_CREATE fails when the name exists, so an existing file is never opened or truncated.
// `taken` is true only for a name collision.
File Folder::Create(const std::string& name, Failure* why, bool* taken) const {
    if (taken != nullptr)
        *taken = false;
    if (!IsOpen() || !IsPlainName(name)) {
        // A closed folder is reported as Closed even when the name is also invalid.
        Tell(why, SystemFailure("creating", PathOf(name),
                                IsOpen() ? ErrorKind::Invalid : ErrorKind::Closed));
        return File();
    }
    SystemError openError;
    std::optional<HANDLE> handle;
    if (const int injected = internal::InjectedError(FileStep::Create, PathOf(name))) {
        openError = Code(static_cast<DWORD>(injected));
    } else {
        NTSTATUS status = 0;
        handle = windows::OpenRelative(
            fd_->Get(), windows::Wide(name),
            GENERIC_READ | GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_CREATE,
            FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &status, windows::PrivateSecurity());
        if (!handle) {
            openError = FromStatus(status);
            if (taken != nullptr)
                *taken = status == kObjectNameCollision;
        }
    }
    SystemError error;
    // Success and failure both go through File::Adopt: with no handle it is given the open's
    // error, and the failure reported is the error it hands back.
    File file = File::Adopt(handle ? N(*handle) : NativeHandle::Invalid, OpenMode::CreateNew,
                            openError, &error);
    if (!file.IsOpen())
        Tell(why, SystemFailure("creating", PathOf(name), error));
    return file;
}

File Folder::Open(const std::string& name, OpenMode mode, Failure* why) const {
    // Only the two no-follow modes are accepted; any other mode is refused as Invalid.
    const bool known = mode == OpenMode::ReadNoFollow || mode == OpenMode::ReadWriteNoFollow;
    if (!IsOpen() || !IsPlainName(name) || !known) {
        Tell(why, SystemFailure("opening", PathOf(name),
                                IsOpen() ? ErrorKind::Invalid : ErrorKind::Closed));
        return File();
    }
    SystemError openError;
    std::optional<HANDLE> handle;
    if (const int injected = internal::InjectedError(FileStep::Open, PathOf(name))) {
        openError = Code(static_cast<DWORD>(injected));
    } else {
        const ACCESS_MASK access =
            (mode == OpenMode::ReadWriteNoFollow ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ) |
            FILE_READ_ATTRIBUTES | READ_CONTROL;
        NTSTATUS status = 0;
        handle = windows::OpenRelative(fd_->Get(), windows::Wide(name), access, FILE_OPEN,
                                       FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &status);
        if (!handle)
            openError = FromStatus(status);
    }
    SystemError error;
    File file = File::Adopt(handle ? N(*handle) : NativeHandle::Invalid, mode, openError, &error);
    if (!file.IsOpen())
        Tell(why, SystemFailure("opening", PathOf(name), error));
    return file;
}

std::optional<FileInfo> Folder::InfoOf(const std::string& name) const {
    if (!IsOpen() || !IsPlainName(name))
        return std::nullopt;
    NTSTATUS status = 0;
    // No file-or-folder option is given and reparse points are not followed, so links and folders
    // are described too.
    const std::optional<HANDLE> handle =
        windows::OpenRelative(fd_->Get(), windows::Wide(name), FILE_READ_ATTRIBUTES | READ_CONTROL,
                              FILE_OPEN, FILE_OPEN_REPARSE_POINT, &status);
    if (!handle)
        return std::nullopt;
    // Holds the handle until return while the raw value is used for the queries.
    const UniqueFd entry(N(*handle));
    const std::optional<windows::HandleInfo> native = windows::InfoOfHandle(*handle);
    if (!native)
        return std::nullopt;
    FileInfo info;
    info.identity = native->identity;
    info.permissions = windows::PermissionsOfHandle(*handle, native->attributes);
    // Any reparse point counts as a symlink; `regular` further needs a disk file that is not a
    // folder.
    info.symlink = (native->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info.regular =
        native->disk && !info.symlink && (native->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.size = native->size;
    info.modifiedTime = native->modifiedTime;
    return info;
}

// No value means the entry is there. A Failure means it is absent or could not be looked up.
std::optional<Failure> Folder::EntryMissing(const std::string& name) const {
    if (!IsOpen() || !IsPlainName(name))
        return SystemFailure("looking up", PathOf(name),
                             IsOpen() ? ErrorKind::Invalid : ErrorKind::Closed);
    NTSTATUS status = 0;
    const std::optional<HANDLE> handle =
        windows::OpenRelative(fd_->Get(), windows::Wide(name), FILE_READ_ATTRIBUTES, FILE_OPEN,
                              FILE_OPEN_REPARSE_POINT, &status);
    if (handle) {
        CloseHandle(*handle);
        return std::nullopt;
    }
    // A file deleted while someone still holds it keeps its name until then.
    if (status == kDeletePending)
        return std::nullopt;
    return SystemFailure("looking up", PathOf(name), FromStatus(status));
}

namespace {

// Opens the entry `name` of `folder` itself (never what a link leads to)
// for renaming or deleting; renames through it are written through.
std::optional<HANDLE> OpenEntry(HANDLE folder, const std::string& name, ACCESS_MASK access,
                                ULONG options, NTSTATUS* status) {
    // DELETE is added because renaming and deleting both go through this handle.
    return windows::OpenRelative(folder, windows::Wide(name),
                                 access | DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                                 options | FILE_OPEN_REPARSE_POINT, status);
}

}  // namespace

// The source entry is opened relative to this folder and renamed into `to`'s handle under
// `toName`, failing if that name exists. A link is renamed itself, not its target. `held` keeps
// the handle open through the rename.
bool Folder::RenameNoReplace(const std::string& from, const Folder& to, const std::string& toName,
                             Failure* why) const {
    const std::string what = PathOf(from) + " to " + to.PathOf(toName);
    const auto fail = [&](SystemError error) {
        Tell(why, SystemFailure("renaming", what, error));
        return false;
    };
    if (!IsOpen() || !to.IsOpen())
        return fail(SystemError::Of(ErrorKind::Closed));
    if (!IsPlainName(from) || !IsPlainName(toName))
        return fail(SystemError::Of(ErrorKind::Invalid));
    if (const int injected =
            internal::InjectedError(FileStep::Rename, PathOf(from), to.PathOf(toName)))
        return fail(Code(static_cast<DWORD>(injected)));
    NTSTATUS status = 0;
    const std::optional<HANDLE> entry = OpenEntry(fd_->Get(), from, 0, FILE_WRITE_THROUGH, &status);
    if (!entry)
        return fail(FromStatus(status));
    const UniqueFd held(N(*entry));
    status = windows::RenameHandle(*entry, to.fd_->Get(), windows::Wide(toName), false);
    // A non-negative NTSTATUS is success; `fail` records the reason and yields false.
    return status >= 0 || fail(FromStatus(status));
}

// As RenameNoReplace, but an entry already at `toName` is replaced.
bool Folder::RenameReplace(const std::string& from, const Folder& to, const std::string& toName,
                           Failure* why) const {
    const std::string what = PathOf(from) + " to " + to.PathOf(toName);
    const auto fail = [&](SystemError error) {
        Tell(why, SystemFailure("renaming", what, error));
        return false;
    };
    if (!IsOpen() || !to.IsOpen())
        return fail(SystemError::Of(ErrorKind::Closed));
    if (!IsPlainName(from) || !IsPlainName(toName))
        return fail(SystemError::Of(ErrorKind::Invalid));
    if (const int injected =
            internal::InjectedError(FileStep::Rename, PathOf(from), to.PathOf(toName)))
        return fail(Code(static_cast<DWORD>(injected)));
    NTSTATUS status = 0;
    const std::optional<HANDLE> entry = OpenEntry(fd_->Get(), from, 0, FILE_WRITE_THROUGH, &status);
    if (!entry)
        return fail(FromStatus(status));
    const UniqueFd held(N(*entry));
    status = windows::RenameHandle(*entry, to.fd_->Get(), windows::Wide(toName), true);
    return status >= 0 || fail(FromStatus(status));
}

bool Folder::RemoveIfSame(const std::string& name, const FileIdentity& identity,
                          Failure* why) const {
    const auto fail = [&](SystemError error) {
        Tell(why, SystemFailure("removing", PathOf(name), error));
        return false;
    };
    if (!IsOpen())
        return fail(SystemError::Of(ErrorKind::Closed));
    if (!IsPlainName(name))
        return fail(SystemError::Of(ErrorKind::Invalid));
    // Checked and deleted through one handle: a file that takes the name
    // in between is never the one deleted.
    NTSTATUS status = 0;
    // FILE_NON_DIRECTORY_FILE means a folder at the name is never removed.
    const std::optional<HANDLE> entry =
        OpenEntry(fd_->Get(), name, FILE_WRITE_ATTRIBUTES, FILE_NON_DIRECTORY_FILE, &status);
    if (!entry)
        return fail(FromStatus(status));
    const UniqueFd held(N(*entry));
    const std::optional<FileId> id = windows::IdOfHandle(*entry);
    if (!id)
        return fail(windows::LastError());
    // The handle opened a different file from the one meant, so the name is left alone.
    if (*id != identity) {
        Tell(why, LibraryFailure("removing", PathOf(name), "Another file has taken its name"));
        return false;
    }
    // The injected fault is reached only once the identity matched, as a real deletion would be.
    if (const int injected = internal::InjectedError(FileStep::Remove, PathOf(name)))
        return fail(Code(static_cast<DWORD>(injected)));
    const SystemError error = windows::DeleteHandle(*entry);
    return !error || fail(error);
}

// Copies the source, read from its start, into a new temporary beside `name`. It then sets the
// permissions, flushes and closes the copy and renames it over `name`. After a failure, the
// temporary is removed if it still has the identity it had when created.
bool Folder::CopyInto(File& source, const std::string& name, Failure* why) const {
    const std::optional<FileInfo> from = source.Info();
    if (!from || !source.Seek(0)) {
        Tell(why, SystemFailure("reading", PathOf(name), source.LastError()));
        return false;
    }
    // A private temporary of a random name beside the target, never reopened by name.
    std::string temporary;
    File out;
    // Up to 100 names are tried; only a name collision leads to another try, and any other failure
    // from Create returns with Create's reason.
    for (int attempt = 0; attempt < 100 && !out.IsOpen(); ++attempt) {
        const std::optional<std::string> random = RandomName(".korvane-copy-");
        if (!random) {
            Tell(why, SystemFailure("creating", PathOf(".korvane-copy"), ErrorKind::Other));
            return false;
        }
        temporary = *random;
        bool taken = false;
        out = Create(temporary, why, &taken);
        if (!out.IsOpen() && !taken)
            return false;
    }
    // All 100 names were taken; `why` holds the last collision Create reported.
    if (!out.IsOpen())
        return false;
    // The identity is kept for the cleanup below, so a file that later takes the temporary's name
    // is not the one removed.
    const std::optional<FileInfo> made = out.Info();
    bool ok = made.has_value();
    // 1 << 16, a 65536-byte buffer.
    std::vector<char> buffer(1 << 16);
    while (ok) {
        // Negative is a read error, and 0 is the end of the source.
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
    // The copy is flushed and closed before the rename, so its data are written before `name`
    // refers to it. The first step that fails stops the rest.
    if (ok && !(out.SetPermissions(from->permissions.ForCopy()) && out.Sync() && out.Close())) {
        Tell(why, SystemFailure("writing", PathOf(temporary), out.LastError()));
        ok = false;
    }
    ok = ok && RenameReplace(temporary, *this, name, why);
    // RemoveIfSame gets no `why`, so the first failure stays the one reported.
    if (!ok && made) {
        out.Close();
        RemoveIfSame(temporary, made->identity);
    }
    return ok;
}

bool Folder::Sync(Failure* why) const {
    const auto fail = [&](SystemError error) {
        Tell(why, SystemFailure("flushing", path_, error));
        return false;
    };
    if (!IsOpen())
        return fail(SystemError::Of(ErrorKind::Closed));
    // The general folder-sync fault is checked before the per-path injected one.
    if (internal::FolderSyncFaultInjected())
        return fail(Code(ERROR_IO_DEVICE));
    if (const int injected = internal::InjectedError(FileStep::FlushFolder, path_))
        return fail(Code(static_cast<DWORD>(injected)));
    // Windows has no folder flush to ask for: the renames and deletions made
    // through this folder are written through already.
    return true;
}

std::optional<std::string> Folder::UnsafeForTemporaries() const {
    if (!IsOpen())
        return std::string("it cannot be examined");
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // On success, `owner` and `dacl` point into `descriptor`, which is freed with LocalFree below.
    if (GetSecurityInfo(fd_->Get(), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::string("it cannot be examined");
    std::optional<std::string> unsafe;
    // The owner must be the user, SYSTEM or Administrators.
    if (!windows::IsUserSystemOrAdministrators(owner))
        unsafe = "it belongs to another user";
    // Without a sticky bit, what counts is whether anyone else may delete,
    // rename or take over what others put in it.
    else if (dacl == nullptr ||
             windows::GrantsOthers(dacl, FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL))
        unsafe = "other users may remove what it holds";
    LocalFree(descriptor);
    return unsafe;
}

std::optional<FileSystemUser> FileSystemUser::OwnerOfEntry(const Folder& folder,
                                                           const std::string& name) {
    // Windows takes on no file owner's identity: a job works with its own.
    (void)folder;
    (void)name;
    return std::nullopt;
}

}  // namespace platform
