#pragma once
// What a job takes as its items, and the size rule each item meets before
// anything is read of it. The job runner and the container check share them,
// so a check takes exactly the items a job would.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"

namespace operations {

struct JobItem {
    std::string path;
    // The folder the item was found in, as it was then: the item's first
    // step must find that same folder.
    std::optional<platform::FileId> folder;
};

// The items of one of a job's paths: a folder (not a link named directly)
// gives the files directly inside it, sub-folders and links left alone;
// anything else is an item itself. Nothing for a path that does not exist.
std::vector<JobItem> ListJobItems(const std::string& path);

// The size check's verdict (CheckItemSize's results) on an item measured as
// `size`, or not measured for the reason `error` (errno): nothing or
// unmeasured is kItemSizeZero (kItemSizeAccessDenied when access was the
// reason), more than `limit` is kItemSizeOverLimit.
int JudgeItemSize(std::optional<std::uint64_t> size, int error, std::uint64_t limit);

}  // namespace operations
