#pragma once
// Which file a path names, by identity rather than by text: two paths that
// differ in text (a linked folder, "DIR/./NAME", another letter case on a
// case-insensitive volume, a hard link) may still name one file, and a file's
// fate must never depend on how its name happens to be spelt.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What a file is, whatever it is called: an opaque value that only the
// platform layer makes (the device and the inode on POSIX systems; the volume
// serial number and the 128-bit file id on Windows). Two values are equal
// exactly when they name the same file.
class FileId {
  public:
    FileId() = default;
    FileId(std::uint64_t volume, std::uint64_t idHigh, std::uint64_t idLow)
        : volume_(volume), idHigh_(idHigh), idLow_(idLow) {}
    bool operator==(const FileId&) const = default;
    // For messages and tests: "volume:high:low" in hexadecimal.
    std::string Text() const;

  private:
    std::uint64_t volume_ = 0;
    std::uint64_t idHigh_ = 0;
    std::uint64_t idLow_ = 0;
};

// The file at `path` itself (a link is not followed); nullopt when nothing is there.
std::optional<FileId> EntryIdOf(const std::string& path);
// The file `path` leads to, links followed; nullopt when it leads nowhere.
std::optional<FileId> TargetIdOf(const std::string& path);

// Where a directory entry lives: its folder (resolved, links followed) and its
// name. Defined for names that do not exist yet.
struct EntryPlace {
    FileId folder;
    std::string name;
    bool operator==(const EntryPlace&) const = default;
};
std::optional<EntryPlace> PlaceOf(const std::string& path);

// True when writing, renaming or copying onto `candidate` could reach the
// file named by `guarded`: both name the same file (with or without links
// followed), or both name the same entry of the same folder.
bool MayReachSameFile(const std::string& candidate, const std::string& guarded);

}  // namespace platform
