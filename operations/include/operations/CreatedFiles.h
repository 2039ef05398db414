#pragma once
// The files a job has made and not yet handed over: temporaries, a decrypted
// archive, a file being unpacked. Each is remembered with its identity when it
// is made, so removing it by name can never take a file that someone else put
// at that name meanwhile (a user's file, a planted link, a job owner's answer).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"

namespace operations {

class CreatedFiles {
  public:
    // Remembers the file this job has just made at `path`.
    void Track(const std::string& path, platform::FileId id);
    // Same, for a file made by a routine that gives no descriptor back: the
    // entry's identity is read now. False (nothing remembered) when nothing is there.
    bool TrackEntry(const std::string& path);
    // A remembered file now lives at `to` (renamed by the job).
    void Moved(const std::string& from, const std::string& to);
    // The file at `path` is no longer the job's to remove (placed as a result).
    void Forget(const std::string& path);
    // Removes `path` when it still holds the file remembered for it, and
    // forgets it either way. False when nothing of ours was there.
    bool Remove(const std::string& path);
    // Removes every remembered file still in place and forgets them all.
    void RemoveAll();
    // Forgets everything without removing anything (a new job starts).
    void Clear();
    bool Holds(const std::string& path) const;
    std::vector<std::string> Paths() const;

  private:
    struct Entry {
        std::string path;
        platform::FileId id;
    };
    bool RemoveIfSame(const Entry& entry);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace operations
