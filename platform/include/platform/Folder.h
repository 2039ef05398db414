#pragma once
// A folder held open. Every file operation of an item goes relative to the
// folders the job holds, never through a full path again: a folder higher up
// the path that someone renames or exchanges with a link after the job opened
// it cannot redirect a create, a rename or a delete.
//
// A folder is reached without following a link in any component the caller
// did not resolve itself, and can be checked against the identity of the
// folder an item was found in. Files in it are named by a single name.
// (On Linux: an O_PATH descriptor and the *at calls; elsewhere a handle and
// the file system's own identities, behind the same interface.)
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Failure.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"

namespace platform {

class Folder;
namespace internal {
class ActingScope;
}

// Whose file-system identity the operations of a folder run with: by
// default the process's own. A privileged job working on another user's
// files takes that user's, so that in that user's folders it can do only
// what the user could.
class FileSystemUser {
  public:
    // The owner of `folder`'s entry `name` when this process is privileged
    // and the entry belongs to another user; nullopt otherwise (nothing to
    // take on).
    static std::optional<FileSystemUser> OwnerOfEntry(const Folder& folder,
                                                      const std::string& name);
    bool operator==(const FileSystemUser&) const = default;

  private:
    friend class internal::ActingScope;
    FileSystemUser(std::uint32_t user, std::uint32_t group) : user_(user), group_(group) {}
    std::uint32_t user_ = 0;
    std::uint32_t group_ = 0;
};

class Folder {
  public:
    Folder();
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The folder `path` names now, reached without following a link in any
    // of its components (a relative path is taken against the working
    // folder). Closed on failure; *why says why.
    static Folder OpenNoFollow(const std::string& path, Failure* why = nullptr);
    // The links of `path` resolved now (by the caller's own reading), and the
    // result opened as OpenNoFollow, so a component exchanged with a link in
    // between fails the open. With `expected`, the folder must be that one
    // (the folder an item was found in).
    static Folder OpenResolved(const std::string& path,
                               const std::optional<FileId>& expected = std::nullopt,
                               Failure* why = nullptr);

    bool IsOpen() const;
    // The text it was opened by, after resolution: for names in messages
    // and the log only, never to reach the folder again.
    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const;
    FileId Identity() const { return identity_; }
    // Another handle on the same folder (and the same file-system user).
    Folder Duplicate() const;

    // From now on this folder's operations run as `user` (nullopt: as the
    // process). Only the calling thread's identity changes, and only for the
    // length of each operation.
    void ActAs(std::optional<FileSystemUser> user) { user_ = user; }
    const std::optional<FileSystemUser>& ActingAs() const { return user_; }

    // A new private file (0600), exclusively: never an existing file, never
    // through a link. *taken tells a name already in use from other failures.
    File Create(const std::string& name, Failure* why = nullptr, bool* taken = nullptr) const;
    // An existing regular file, never through a link; `mode` is ReadNoFollow
    // or ReadWriteNoFollow (any other mode is refused).
    File Open(const std::string& name, OpenMode mode, Failure* why = nullptr) const;
    // The entry itself, a link included (never followed); nullopt when
    // nothing is there.
    std::optional<FileInfo> InfoOf(const std::string& name) const;
    // Why `name` holds nothing here; nullopt when it holds anything (a
    // dangling link included).
    std::optional<Failure> EntryMissing(const std::string& name) const;
    bool Exists(const std::string& name) const { return !EntryMissing(name); }
    // Moves the entry `from` to `toName` in `to` (this folder or another on
    // the same volume). NoReplace fails when the target name is taken.
    bool RenameNoReplace(const std::string& from, const Folder& to, const std::string& toName,
                         Failure* why = nullptr) const;
    bool RenameReplace(const std::string& from, const Folder& to, const std::string& toName,
                       Failure* why = nullptr) const;
    // Removes `name` only while it still holds `identity`, checked on this
    // very folder; no mode change first (only the folder's permission counts).
    bool RemoveIfSame(const std::string& name, const FileIdentity& identity,
                      Failure* why = nullptr) const;
    // Copies what `source` holds (from its start) into a private temporary
    // in this folder, made exclusively and written through its own
    // descriptor, gives it `source`'s permission bits, flushes it and renames
    // it over `name`. The temporary is removed on failure.
    bool CopyInto(File& source, const std::string& name, Failure* why = nullptr) const;
    // Flushes the folder's entries (a rename, a new or deleted name) to storage.
    bool Sync(Failure* why = nullptr) const;

    // Why this folder must not hold a job's plaintext temporaries: not owned
    // by this user or by the administrator, or writable by anyone else
    // without the sticky bit. nullopt when it may.
    std::optional<std::string> UnsafeForTemporaries() const;

    // A name a file in a folder may have: not empty, not "." or "..", no '/'.
    static bool IsPlainName(const std::string& name);

  private:
    friend class FileSystemUser;
    class Descriptor;
    std::unique_ptr<Descriptor> fd_;
    std::string path_;
    FileId identity_;
    std::optional<FileSystemUser> user_;
};

// Fault injection for tests: while set, folders are opened component by
// component even where the kernel can refuse links in one call.
void InjectNoSinglePassFolderOpen(bool force);

}  // namespace platform
