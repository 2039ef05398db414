#pragma once
// The files a job has made and not yet handed over: temporaries, a decrypted
// archive, a file being unpacked. Each is remembered with the folder it was
// made in (held open) and its identity, so removing it can never take a file
// that someone else put at that name meanwhile (a user's file, a planted
// link, a job owner's answer), nor a file in another folder that a swapped
// folder on its path would lead to.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"
#include "platform/Folder.h"

namespace operations {

class CreatedFiles {
  public:
    // Remembers the file `id` this job has just made as `name` in `folder`;
    // `path` is how the job calls it.
    void Track(const platform::Folder& folder, const std::string& name, const std::string& path,
               platform::FileId id);
    // The same for a file named by its path only: its folder is opened now.
    void Track(const std::string& path, platform::FileId id);
    // Same, for a file made by a routine that gives no descriptor back: the
    // entry's identity is read now. False (nothing remembered) when nothing is there.
    bool TrackEntry(const std::string& path);
    // The file at `path` is no longer the job's to remove (placed as a result).
    void Forget(const std::string& path);
    // Removes `path` when it still holds the file remembered for it, and
    // forgets it either way. False when nothing of ours was there, or when
    // it could not be removed: then *leftover (when given) says why.
    bool Remove(const std::string& path, platform::Failure* leftover = nullptr);
    // Removes every remembered file still in place and forgets them all.
    void RemoveAll();
    // Forgets everything without removing anything (a new job starts).
    void Clear();
    bool Holds(const std::string& path) const;
    std::vector<std::string> Paths() const;

  private:
    struct Entry {
        std::string path;
        platform::Folder folder;
        std::string name;
        platform::FileId id;
    };
    void Add(Entry entry);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace operations
