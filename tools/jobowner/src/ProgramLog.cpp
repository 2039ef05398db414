#include "jobowner/ProgramLog.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Env.h"
#include "support/Log.h"

namespace jobowner {

namespace {

constexpr std::uint64_t kMaxRead = 4u << 20;

// A descriptor of the log if it is a regular file; a FIFO or a device put in
// its place must not block or feed us.
int OpenLog(const std::string& path, struct stat* st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string_view LogMessage(std::string_view line) {
    std::size_t pos = 0;
    for (int field = 0; field < 2; ++field) {
        if (pos >= line.size() || line[pos] != '[')
            return line;
        const std::size_t close = line.find("] ", pos);
        if (close == std::string_view::npos)
            return line;
        pos = close + 2;
    }
    return line.substr(pos);
}

namespace {

bool IsSeparator(std::string_view message) {
    return message.size() >= 20 && message.find_first_not_of('=') == std::string_view::npos;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        begin = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<std::vector<std::string>> SplitLogByItem(const std::string& text,
                                                     const std::vector<std::string>& itemPaths) {
    std::vector<std::vector<std::string>> byItem(itemPaths.size());
    const std::vector<std::string> lines = Lines(text);
    std::size_t next = 0;                    // the item whose first line is looked for
    std::size_t current = itemPaths.size();  // the item being collected; none yet
    for (const auto& line : lines) {
        const std::string_view message = LogMessage(line);
        // The next item named starts its lines; one skipped by the job stays empty.
        for (std::size_t i = next; i < itemPaths.size(); ++i) {
            if (!itemPaths[i].empty() && message.find(itemPaths[i]) != std::string_view::npos) {
                current = i;
                next = i + 1;
                break;
            }
        }
        if (current == itemPaths.size() || IsSeparator(message))
            continue;
        byItem[current].push_back(line);
    }
    return byItem;
}

ProgramLog::ProgramLog(const std::string& programFolder) {
    std::string folder = platform::GetEnv("KORVANE_PROGRAM_DIR");
    if (folder.empty())
        folder = programFolder;
    // The program, run by this same user, writes where this rule says: its
    // folder's log, or the user's own when they cannot write that one.
    path_ = support::ChooseLogPath(folder);
}

void ProgramLog::MarkStart() {
    struct stat st {};
    const int fd = path_.empty() ? -1 : OpenLog(path_, &st);
    if (fd < 0)
        return;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    start_ = static_cast<std::uint64_t>(st.st_size);
    ::close(fd);
}

std::string ProgramLog::ReadSinceStart() const {
    struct stat st {};
    const int fd = path_.empty() ? -1 : OpenLog(path_, &st);
    if (fd < 0)
        return {};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const bool sameFile = st.st_dev == device_ && st.st_ino == inode_ && size >= start_;
    std::uint64_t from = sameFile ? start_ : 0;
    from = std::max(from, size > kMaxRead ? size - kMaxRead : 0);
    std::string text;
    text.resize(static_cast<std::size_t>(size - from));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n =
            ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

std::vector<std::vector<std::string>> ProgramLog::LinesByItem(const JobOutcome& outcome) const {
    std::vector<std::string> paths;
    for (const auto& item : outcome.Items())
        paths.push_back(item.path);
    return SplitLogByItem(ReadSinceStart(), paths);
}

}  // namespace jobowner
