#include "operations/JobItems.h"

#include <cerrno>

#include "operations/CryptDlg.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace operations {

std::vector<JobItem> ListJobItems(const std::string& path) {
    std::vector<JobItem> items;
    if (!platform::PathExists(path))
        return items;
    // A link named directly is an item of its own, which the operations
    // refuse; it is never a folder to list.
    if (platform::IsSymlink(path) || !platform::IsDirectory(path)) {
        items.push_back({path, platform::TargetIdOf(platform::FolderOf(path))});
        return items;
    }
    // Each item's folder as it was when the item was found.
    const std::optional<platform::FileId> listed = platform::TargetIdOf(path);
    const auto entries = platform::ListFolder(path);
    if (!entries)
        return items;
    for (const platform::DirEntry& entry : *entries) {
        // Sub-folders and links are left alone: the job works on the files
        // that lie in the folder itself.
        if (entry.isDirectory || entry.isSymlink)
            continue;
        const std::string full = path + "/" + entry.name;
        if (platform::PathExists(full))
            items.push_back({full, listed});
    }
    return items;
}

int JudgeItemSize(std::optional<std::uint64_t> size, int error, std::uint64_t limit) {
    if (!size || *size == 0)
        return error == EACCES || error == EPERM ? kItemSizeAccessDenied : kItemSizeZero;
    return *size > limit ? kItemSizeOverLimit : kItemSizeOk;
}

}  // namespace operations
