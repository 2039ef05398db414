/*
 * Reports a path's access and modification times, size and type with lstat, so a symbolic link
 * describes itself rather than its target.
 */
#include "platform/FileTimes.h"

#include <sys/stat.h>

namespace platform {

namespace {
std::int64_t Ns(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
}  // namespace

std::optional<FileTimes> GetFileTimes(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileTimes times;
    times.lastAccessNs = Ns(st.st_atim);
    times.lastWriteNs = Ns(st.st_mtim);
    // The creation time is given the modification time's value.
    times.creationNs = times.lastWriteNs;
    times.size = static_cast<std::uint64_t>(st.st_size);
    times.isDirectory = S_ISDIR(st.st_mode);
    // Read-only means only that the owner write bit is clear; the group and other bits are not
    // looked at.
    times.readOnly = (st.st_mode & S_IWUSR) == 0;
    return times;
}

}  // namespace platform
