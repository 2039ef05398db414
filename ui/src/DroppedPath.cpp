#include "ui/DroppedPath.h"

#include <QMimeData>
#include <QUrl>

#include <vector>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Crypter.h"
#include "operations/CryptDlg.h"
#include "support/AppContext.h"

namespace ui {

namespace {

std::vector<std::string> LocalPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

// Reads the magic through one descriptor opened without blocking and checked
// to be a regular file, so an item swapped for a FIFO after the first look
// cannot hang the window.
bool HoldsContainerMagic(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    char magic[engine::kMagicSize];
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read =
        regular && ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic);
    ::close(fd);
    return read && (std::memcmp(magic, engine::kContainerMagic, sizeof magic) == 0 ||
                    std::memcmp(magic, engine::kOlderContainerMagic, sizeof magic) == 0);
}

DroppedPath Refuse(const char* key, platform::MessageKind kind) {
    DroppedPath drop;
    drop.refusalKey = key;
    drop.refusalKind = kind;
    return drop;
}

}  // namespace

bool CarriesLocalPaths(const QMimeData* data) {
    return !LocalPaths(data).empty();
}

DroppedPath ChooseDroppedPath(const QMimeData* data, operations::CKorvaneCryptDlg& dlg) {
    // Browse is closed while a job runs; a drop must not change its path either.
    if (dlg.job.operationActive.load())
        return Refuse("IDS_DROP_JOB_RUNNING", platform::MessageKind::Warning);
    const std::vector<std::string> paths = LocalPaths(data);
    if (paths.size() != 1 || data->urls().size() != 1)
        return Refuse("IDS_DROP_ONE_ITEM", platform::MessageKind::Warning);
    std::string path = paths[0];
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (dlg.PathIsNetworkPath(path))
        return Refuse("IDS_NETWORK_PATH_NALLOW", platform::MessageKind::Error);
    struct stat link {};
    if (path.empty() || ::lstat(path.c_str(), &link) != 0)
        return Refuse("IDS_VALID_FILE", platform::MessageKind::Warning);

    DroppedPath drop;
    drop.path = path;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return drop;  // a dangling link: the job reports it, as for Browse
    if (S_ISDIR(target.st_mode))
        return drop;
    // Only regular files are opened: opening a device can have effects.
    if (S_ISREG(target.st_mode)) {
        drop.operationType = HoldsContainerMagic(path) ? operations::kOperationDecrypt
                                                       : operations::kOperationEncrypt;
    }
    return drop;
}

bool ReportDrop(const DroppedPath& drop) {
    if (drop.Accepted())
        return true;
    platform::ShowMessageBox(GetAppString(drop.refusalKey), "Korvane", drop.refusalKind);
    return false;
}

}  // namespace ui
