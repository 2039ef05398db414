#pragma once
// The machine's volumes: on Windows its drives, named by their roots ("C:\\");
// on POSIX systems, standing in for drive letters, the mounted file systems
// named by their mount points. The list sits behind an interface so tests
// can give their own volumes, types and free space.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Volume {
    std::string mountPoint;
    std::string fsType;
    bool fixedDisk = false;  // a local disk file system (not network, pseudo or removable)
    bool network = false;    // nfs, cifs, sshfs and the like
};

class IVolumeProvider {
  public:
    virtual ~IVolumeProvider() = default;
    // Every mounted volume, in mount order, one entry per mount point.
    virtual std::vector<Volume> List() = 0;
    // Bytes the calling user may still write on the volume; nullopt when the
    // query fails.
    virtual std::optional<std::uint64_t> FreeBytes(const std::string& mountPoint) = 0;
    // Mount point of the volume holding `path`: the longest mount point that is
    // a whole-component prefix of the path with its links resolved (the
    // volume the bytes go to, not the one the link lies on). Empty for an
    // empty or relative path. The path need not exist: a missing part is
    // taken as written.
    virtual std::string VolumeOf(const std::string& path);
    // The volume record for `path` (see VolumeOf); nullopt when none.
    std::optional<Volume> VolumeRecordOf(const std::string& path);
};

// The volumes of this machine. On Windows: the drives (their letters, types
// and the room the caller may use), a path's drive by its volume path. On
// POSIX systems: the mount table and statvfs.
//
// There, a path whose file system the mount table does not show (a chroot
// whose root is no mount point, no mount table at all) still has a volume:
// the topmost folder above the path on the path's own device, whose free
// space statvfs gives. Such a volume is reported once through the diagnostic
// sink and is listed from then on; only the root placed this way counts as a
// fixed disk.
class RealVolumeProvider : public IVolumeProvider {
  public:
    RealVolumeProvider();
    // POSIX systems: the mount table read from `mountTablePath` in place of
    // the system's own (tests). Windows has no mount table and ignores it.
    explicit RealVolumeProvider(std::string mountTablePath);
    std::vector<Volume> List() override;
    std::optional<std::uint64_t> FreeBytes(const std::string& mountPoint) override;
    std::string VolumeOf(const std::string& path) override;

    // Classification by file-system type, exposed for tests.
    static bool IsNetworkType(const std::string& fsType);
    static bool IsLocalDiskType(const std::string& fsType);

  private:
    std::vector<Volume> MountTable();
    std::string PlaceByDevice(const std::string& path);

    std::string mountInfoPath_;
    std::mutex placedMutex_;
    std::vector<Volume> placed_;  // volumes placed by their device, in order
};

// Volumes a test sets up; free space per mount point (a volume without a
// figure fails its query).
class FakeVolumeProvider : public IVolumeProvider {
  public:
    void Add(const Volume& volume, std::optional<std::uint64_t> freeBytes);
    void SetFreeBytes(const std::string& mountPoint, std::optional<std::uint64_t> freeBytes);
    std::vector<Volume> List() override;
    std::optional<std::uint64_t> FreeBytes(const std::string& mountPoint) override;

    // The mount points asked for free space, in the order of the queries.
    const std::vector<std::string>& Queries() const { return queries_; }

  private:
    std::vector<Volume> volumes_;
    std::map<std::string, std::optional<std::uint64_t>> free_;
    std::vector<std::string> queries_;
};

// The root of the system's own volume: "/" on POSIX systems, the system
// drive's root ("C:\\") on Windows.
std::string SystemRoot();
// The system volume's temporary folder: $TMPDIR or /tmp on POSIX systems,
// GetTempPathW's folder on Windows.
std::string SystemTempFolder();

// Lexical clean-up of an absolute path: repeated '/' collapsed, "." dropped,
// ".." taken back one component (never above "/"), no trailing '/' except
// for "/" itself. A relative path only gets its separators collapsed.
std::string NormalizePathText(const std::string& path);

// True when `path` is `folder` or lies below it, comparing whole components
// of the normalized texts.
bool IsSameOrBelow(const std::string& path, const std::string& folder);

}  // namespace platform
