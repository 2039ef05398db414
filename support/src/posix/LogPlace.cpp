// The log's place on POSIX systems: access as this user has it, and a log of
// the user's own under their home for a user who cannot write the program's.
#include "LogPlace.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Env.h"
#include "support/Log.h"

namespace support {

namespace {

constexpr char kLogFileName[] = "KRVANECRYPTUTILITY.LOG";

bool MayWrite(const std::string& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string HomeFolder() {
    if (std::string home = platform::GetEnv("HOME"); !home.empty() && home[0] == '/')
        return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

}  // namespace

namespace detail {

bool ProgramLogWritable(const std::string& programFolder, const std::string& logFolder,
                        const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) && MayWrite(file, W_OK);
    if (errno != ENOENT)
        return false;
    // The installed Log is a link to the system's log folder: followed here
    // as the open of the file follows it.
    if (::stat(logFolder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && MayWrite(logFolder, W_OK | X_OK);
    return errno == ENOENT && MayWrite(programFolder, W_OK | X_OK);
}

bool PrepareUserLogFolder(const std::string& folder) {
    for (std::size_t pos = 1; pos != std::string::npos;) {
        pos = folder.find('/', pos + 1);
        ::mkdir(folder.substr(0, pos).c_str(), 0700);  // an existing level stays as it is
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool usable = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (usable && (st.st_mode & 077) != 0)
        usable = ::fchmod(fd, 0700) == 0;  // the log names the user's files
    ::close(fd);
    return usable;
}

}  // namespace detail

std::string UserLogPath() {
    if (::geteuid() == 0)
        return {};
    std::string state = platform::GetEnv("XDG_STATE_HOME");
    if (state.empty() || state[0] != '/') {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        state = home + "/.local/state";
    }
    while (state.size() > 1 && state.back() == '/')
        state.pop_back();
    return state + "/korvane/" + kLogFileName;
}

}  // namespace support
