/*
 * Keeps a mutex-guarded list of created files, each recorded by path, an open handle on its
 * folder, its name there and its file identity. Add allows one entry per path, so each Track call
 * replaces any earlier one. Remove and RemoveAll delete a name only while it still holds the
 * recorded identity, checked on the held folder rather than by re-resolving the path. Forget and
 * Clear drop entries without touching the disk.
 */
#include "operations/CreatedFiles.h"

#include <algorithm>

#include "platform/File.h"

namespace operations {

void CreatedFiles::Add(Entry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Dropping an older entry first keeps at most one entry per path.
    std::erase_if(entries_, [&](const Entry& e) { return e.path == entry.path; });
    entries_.push_back(std::move(entry));
}

void CreatedFiles::Track(const platform::Folder& folder, const std::string& name,
                         const std::string& path, platform::FileId id) {
    // The caller's folder is duplicated, so the entry owns a handle that outlives it.
    Add(Entry{path, folder.Duplicate(), name, id});
}

void CreatedFiles::Track(const std::string& path, platform::FileId id) {
    // The parent folder is resolved now, so later removal acts on this folder even if the path is
    // renamed.
    Add(Entry{path, platform::Folder::OpenResolved(platform::FolderOf(path)),
              platform::NamePart(path), id});
}

bool CreatedFiles::TrackEntry(const std::string& path) {
    const std::optional<platform::FileId> id = platform::EntryIdOf(path);
    // With no readable identity, nothing is tracked and false is returned.
    if (!id)
        return false;
    Track(path, *id);
    return true;
}

void CreatedFiles::Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
}

bool CreatedFiles::Remove(const std::string& path, platform::Failure* leftover) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool removed = false;
    for (const Entry& e : entries_) {
        if (e.path != path)
            continue;
        // The identity is checked on the very folder the file was made in,
        // just before the name is removed from it.
        platform::Failure why;
        if (e.folder.RemoveIfSame(e.name, e.id, &why)) {
            removed = true;
            continue;
        }
        // Gone or taken by another file is not ours to tell; our file still
        // there is.
        const std::optional<platform::FileInfo> there = e.folder.InfoOf(e.name);
        // leftover is written only when our own file is still present; a failure because the name
        // is gone or replaced stays silent.
        if (leftover != nullptr && there && there->identity == e.id)
            *leftover = why;
    }
    // Entries for the path are dropped whether or not removal succeeded.
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    return removed;
}

void CreatedFiles::RemoveAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        e.folder.RemoveIfSame(e.name, e.id);
    entries_.clear();
}

void CreatedFiles::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

bool CreatedFiles::Holds(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.path == path; });
}

std::vector<std::string> CreatedFiles::Paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> paths;
    for (const Entry& e : entries_)
        paths.push_back(e.path);
    return paths;
}

}  // namespace operations
