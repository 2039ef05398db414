/*
 * Lists a Linux system's mounted volumes and finds which one holds a path. MountTable parses the
 * mountinfo file into Volume entries marked network and fixed disk. VolumeOf resolves the path's
 * links with WherePathLeads and takes the longest mount point at or above the result. When no
 * mount entry covers the path, PlaceByDevice climbs to the top folder on the path's device and
 * records it in placed_ under placedMutex_; List then adds those placed volumes after the mount
 * table. NormalizePathText and IsSameOrBelow compare paths as text and never touch the disk.
 */
#include "platform/Volumes.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Diagnostics.h"
#include "platform/Env.h"
#include "platform/File.h"

namespace platform {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash is decoded only when three octal digits follow it; for example, "a\040b"
        // gives "a b", and i skips past the digits.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                                  [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Only the first line is read. A missing file gives empty text, which callers read as no flag.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// A block device the kernel marks removable (the partition's disk carries the flag).
bool IsRemovableDevice(unsigned major, unsigned minor) {
    const std::string base =
        "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    std::string flag = ReadSmallFile(base + "/removable");
    // When the device's own entry has no flag, as for a partition, the parent entry's flag is read
    // instead.
    if (flag.empty())
        flag = ReadSmallFile(base + "/../removable");
    return flag == "1";
}

// The longest mount point of `volumes` that is `path` or lies above it.
std::string LongestMountPrefix(const std::string& path, const std::vector<Volume>& volumes) {
    std::string best;
    for (const Volume& v : volumes) {
        // With >=, a later volume whose mount point is just as long wins. For example, /home/a
        // with / and /home listed gives /home.
        if (IsSameOrBelow(path, v.mountPoint) && v.mountPoint.size() >= best.size())
            best = v.mountPoint;
    }
    return best;
}

std::string ParentFolder(const std::string& path) {
    const std::string parent = FolderPart(path);
    // An empty folder part is taken to be the root.
    return parent.empty() ? "/" : parent;
}

// Where an absolute path leads, for finding the volume that holds its
// bytes: its longest existing part with every link resolved, and the rest
// as written (the path need not exist yet).
std::string WherePathLeads(const std::string& path) {
    std::string head = path;
    std::string tail;
    for (;;) {
        char real[PATH_MAX];
        // For example, take /data/new/f.txt where only /data exists and links to /mnt/d. The
        // lookups of /data/new/f.txt and /data/new fail, /data resolves, and the result is
        // /mnt/d/new/f.txt.
        if (::realpath(head.c_str(), real) != nullptr) {
            const std::string resolved = real;
            return NormalizePathText(tail.empty() ? resolved : resolved + "/" + tail);
        }
        // Not even the root resolved: the path is only normalized.
        if (head.empty() || head == "/")
            return NormalizePathText(path);
        const std::string name = NamePart(head);
        tail = tail.empty() ? name : name + "/" + tail;
        head = ParentFolder(head);
    }
}

// The type of a file system the mount table does not name, from its magic
// number: the kinds the volume rules tell apart.
struct PlacedType {
    const char* name;
    bool localDisk;
    bool network;
};

PlacedType TypeOfFileSystem(const std::string& folder) {
    struct statfs s {};
    // A failed statfs gives unknown, which is neither local disk nor network. Such a folder is
    // then a fixed disk only if it is the root.
    if (::statfs(folder.c_str(), &s) != 0)
        return {"unknown", false, false};
    switch (static_cast<unsigned long>(s.f_type)) {
        case 0xEF53UL:
            return {"ext4", true, false};
        case 0x58465342UL:
            return {"xfs", true, false};
        case 0x9123683EUL:
            return {"btrfs", true, false};
        case 0xF2F52010UL:
            return {"f2fs", true, false};
        case 0x794C7630UL:
            return {"overlay", true, false};
        case 0x2FC12FC1UL:
            return {"zfs", true, false};
        case 0x01021994UL:
            return {"tmpfs", false, false};
        case 0x6969UL:
            return {"nfs", false, true};
        case 0x517BUL:
            return {"smbfs", false, true};
        case 0xFF534D42UL:
            return {"cifs", false, true};
        case 0xFE534D42UL:
            return {"smb3", false, true};
        case 0x01021997UL:
            return {"9p", false, true};
        case 0x00C36400UL:
            return {"ceph", false, true};
        default:
            return {"unknown", false, false};
    }
}

}  // namespace

// Splits on slashes and drops empty parts, so doubled and trailing slashes vanish. "." and ".."
// are folded only in an absolute path, where ".." at the root stays at the root. For example,
// /a//b/../c/ gives /a/c, while a/../b keeps all three parts.
std::string NormalizePathText(const std::string& path) {
    if (path.empty())
        return path;
    const bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&]() {
        if (part.empty())
            return;
        if (absolute && part == ".") {
        } else if (absolute && part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : path) {
        if (c == '/')
            flush();
        else
            part.push_back(c);
    }
    flush();
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty())
        return false;
    const std::string p = NormalizePathText(path);
    const std::string f = NormalizePathText(folder);
    if (p == f)
        return true;
    if (f == "/")
        return p.size() > 1 && p[0] == '/';
    // The slash required after the prefix keeps /homework from counting as below /home. The root
    // is handled on its own because its text already ends with a slash.
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

std::string IVolumeProvider::VolumeOf(const std::string& path) {
    // Only an absolute path has a volume; any other gives empty.
    if (path.empty() || path[0] != '/')
        return {};
    return LongestMountPrefix(WherePathLeads(path), List());
}

std::string SystemRoot() {
    return "/";
}

std::string SystemTempFolder() {
    std::string folder = GetEnv("TMPDIR");
    // An empty value from GetEnv falls back to /tmp.
    return folder.empty() ? "/tmp" : folder;
}

RealVolumeProvider::RealVolumeProvider() : RealVolumeProvider("/proc/self/mountinfo") {}

RealVolumeProvider::RealVolumeProvider(std::string mountTablePath)
    : mountInfoPath_(std::move(mountTablePath)) {}

bool RealVolumeProvider::IsNetworkType(const std::string& fsType) {
    static const char* const kTypes[] = {"nfs",       "nfs4",       "cifs",          "smb3",
                                         "smbfs",     "9p",         "ceph",          "afs",
                                         "glusterfs", "fuse.sshfs", "fuse.glusterfs"};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&](const char* t) { return fsType == t; });
}

bool RealVolumeProvider::IsLocalDiskType(const std::string& fsType) {
    // overlay counts: it is the root of a container image and lives on a local disk.
    static const char* const kTypes[] = {"ext2",   "ext3",    "ext4",     "xfs",    "btrfs",
                                         "f2fs",   "jfs",     "reiserfs", "zfs",    "bcachefs",
                                         "nilfs2", "vfat",    "msdos",    "exfat",  "ntfs",
                                         "ntfs3",  "fuseblk", "hfsplus",  "overlay"};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&](const char* t) { return fsType == t; });
}

std::vector<Volume> RealVolumeProvider::List() {
    std::vector<Volume> volumes = MountTable();
    std::lock_guard<std::mutex> lock(placedMutex_);
    // A placed volume is added only when the current table has no entry at its mount point, so a
    // real mount made later on that folder takes over.
    for (const Volume& v : placed_) {
        if (std::none_of(volumes.begin(), volumes.end(),
                         [&](const Volume& o) { return o.mountPoint == v.mountPoint; }))
            volumes.push_back(v);
    }
    return volumes;
}

std::string RealVolumeProvider::VolumeOf(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return {};
    const std::string where = WherePathLeads(path);
    // Only the mount table is searched here. PlaceByDevice then returns an already placed folder
    // without adding it again.
    if (std::string known = LongestMountPrefix(where, MountTable()); !known.empty())
        return known;
    return PlaceByDevice(where);
}

std::string RealVolumeProvider::PlaceByDevice(const std::string& path) {
    // The nearest folder at or above the path that is there, then up while
    // the parent is on the same device.
    std::string folder = path;
    struct stat st {};
    // Climbs until stat reports a folder. Reaching the root without one gives empty.
    while (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (folder == "/")
            return {};
        folder = ParentFolder(folder);
    }
    const dev_t device = st.st_dev;
    // Climbs while the parent's st_dev still matches, giving the top folder of that file system.
    // For example, /srv/x/y on a device that also holds /srv but not / gives /srv.
    while (folder != "/") {
        const std::string parent = ParentFolder(folder);
        struct stat up {};
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != device)
            break;
        folder = parent;
    }
    {
        std::lock_guard<std::mutex> lock(placedMutex_);
        // The check is made under the lock, so when two threads place the same folder, only the
        // first adds it.
        if (std::any_of(placed_.begin(), placed_.end(),
                        [&](const Volume& v) { return v.mountPoint == folder; }))
            return folder;
        const PlacedType type = TypeOfFileSystem(folder);
        Volume v;
        v.mountPoint = folder;
        v.fsType = type.name;
        v.network = type.network;
        // As in the mount table, the system volume always counts.
        v.fixedDisk = folder == "/" ||
                      (type.localDisk &&
                       (major(device) == 0 || !IsRemovableDevice(major(device), minor(device))));
        placed_.push_back(v);
    }
    // Reported only on first placement; repeat lookups return above.
    ReportDiagnostic(">>> No mount entry holds " + path +
                     "; its volume is taken from its own device: " + folder);
    return folder;
}

std::vector<Volume> RealVolumeProvider::MountTable() {
    std::vector<Volume> volumes;
    std::ifstream in(mountInfoPath_);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // Lines with fewer than five leading fields are skipped.
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        std::string word, fsType;
        // The optional fields vary in number, so the type is the word after the lone "-". A line
        // without one is skipped.
        while (fields >> word) {
            if (word == "-") {
                fields >> fsType;
                break;
            }
        }
        if (fsType.empty())
            continue;
        // Unescaped only after the split, because an escaped blank would otherwise break the
        // fields apart.
        mountPoint = UnescapeMountField(mountPoint);
        unsigned major = 0, minor = 0;
        // A device field that is not major:minor drops the line.
        if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2)
            continue;

        Volume v;
        v.mountPoint = mountPoint;
        v.fsType = fsType;
        v.network = IsNetworkType(fsType);
        // Bind-mounted files (a container's /etc/hosts) are not volumes. A
        // network mount point is not looked at: a dead server would hang.
        if (!v.network && !IsDirectory(mountPoint))
            continue;
        v.fixedDisk = !v.network && IsLocalDiskType(fsType) &&
                      (major == 0 || !IsRemovableDevice(major, minor));
        // The system volume always counts, whatever it is mounted from.
        if (mountPoint == "/")
            v.fixedDisk = true;

        // A later mount on the same point hides the earlier one.
        auto same = std::find_if(volumes.begin(), volumes.end(),
                                 [&](const Volume& o) { return o.mountPoint == mountPoint; });
        // Erasing and then appending keeps the latest mount for a point, placed at the end of the
        // list.
        if (same != volumes.end())
            volumes.erase(same);
        volumes.push_back(v);
    }
    return volumes;
}

std::optional<std::uint64_t> RealVolumeProvider::FreeBytes(const std::string& mountPoint) {
    struct statvfs s {};
    if (::statvfs(mountPoint.c_str(), &s) != 0)
        return std::nullopt;
    // f_bavail counts blocks free to unprivileged users, in f_frsize units; for example, 1000
    // blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

}  // namespace platform
