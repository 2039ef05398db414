#include "operations/CreatedFiles.h"

#include <algorithm>

#include "platform/File.h"

namespace operations {

void CreatedFiles::Track(const std::string& path, platform::FileId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    entries_.push_back(Entry{path, id});
}

bool CreatedFiles::TrackEntry(const std::string& path) {
    const std::optional<platform::FileId> id = platform::EntryIdOf(path);
    if (!id)
        return false;
    Track(path, *id);
    return true;
}

void CreatedFiles::Moved(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.path == to; });
    for (Entry& e : entries_) {
        if (e.path == from)
            e.path = to;
    }
}

void CreatedFiles::Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
}

bool CreatedFiles::RemoveIfSame(const Entry& entry) {
    // The identity is read just before the unlink; a name swapped in between
    // the two is the one window left, and only by someone who can write the folder.
    const std::optional<platform::FileId> now = platform::EntryIdOf(entry.path);
    if (!now || !(*now == entry.id))
        return false;
    return platform::RemoveFile(entry.path);
}

bool CreatedFiles::Remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool removed = false;
    for (const Entry& e : entries_) {
        if (e.path == path)
            removed = RemoveIfSame(e) || removed;
    }
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    return removed;
}

void CreatedFiles::RemoveAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        RemoveIfSame(e);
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
