#include "jobowner/ProgramLock.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "platform/InstanceLock.h"
#include "support/JobVocabulary.h"

namespace jobowner {

namespace {
constexpr std::chrono::milliseconds kPollStep{20};
}  // namespace

namespace {

// Whether some process holds an flock on the file at `path`.
bool FileLocked(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // /proc/locks names a locked file MAJOR:MINOR:INODE. Only the inode is
    // compared: on a stacked file system the device there is the lower one's,
    // and a false match costs no more than the bounded wait.
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find(" FLOCK ") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            if (std::count(field.begin(), field.end(), ':') == 2 && field.size() > inode.size() &&
                field.compare(field.size() - inode.size(), inode.size(), inode) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

bool ProgramLockHeld() {
    // The program locks its name in every pipe folder it may use.
    for (const std::string& path : platform::InstanceLockFiles(support::kInstanceMutexName)) {
        if (FileLocked(path))
            return true;
    }
    return false;
}

bool WaitForProgramLock(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ProgramLockHeld()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

}  // namespace jobowner
