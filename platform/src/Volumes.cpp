// What is the same on every system: a path's volume record, and the volumes
// tests set up.
#include "platform/Volumes.h"

namespace platform {

// Finds the path's mount point with VolumeOf, then returns the listed volume with exactly that
// mount point. An empty mount point or an unlisted one gives nullopt.
std::optional<Volume> IVolumeProvider::VolumeRecordOf(const std::string& path) {
    const std::string mountPoint = VolumeOf(path);
    if (mountPoint.empty())
        return std::nullopt;
    for (const Volume& v : List()) {
        if (v.mountPoint == mountPoint)
            return v;
    }
    return std::nullopt;
}

void FakeVolumeProvider::Add(const Volume& volume, std::optional<std::uint64_t> freeBytes) {
    volumes_.push_back(volume);
    free_[volume.mountPoint] = freeBytes;
}

void FakeVolumeProvider::SetFreeBytes(const std::string& mountPoint,
                                      std::optional<std::uint64_t> freeBytes) {
    free_[mountPoint] = freeBytes;
}

std::vector<Volume> FakeVolumeProvider::List() {
    return volumes_;
}

std::optional<std::uint64_t> FakeVolumeProvider::FreeBytes(const std::string& mountPoint) {
    // Every query is recorded, even for unknown mount points, which give nullopt, as does a volume
    // added with nullopt free space.
    queries_.push_back(mountPoint);
    auto it = free_.find(mountPoint);
    if (it == free_.end())
        return std::nullopt;
    return it->second;
}

}  // namespace platform
