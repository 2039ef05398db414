#include "FirstEntry.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace operations {

namespace {

// ZIP "version made by": host system in the high byte.
constexpr unsigned long kHostUnix = 3;
constexpr unsigned long kDosDirectory = 0x10;
constexpr unsigned long kFlagEncrypted = 0x01;

bool IsFolderEntry(const unz_file_info64& info, const std::vector<char>& name) {
    std::size_t length = std::min<std::size_t>(info.size_filename, name.size() - 1);
    if (length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\'))
        return true;
    if ((info.version >> 8) == kHostUnix)
        return S_ISDIR(info.external_fa >> 16);
    return (info.external_fa & kDosDirectory) != 0;
}

}  // namespace

std::variant<FirstEntry, const char*> OpenFirstEntry(unzFile unzip) {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(unzip, &global) != UNZ_OK || global.number_entry == 0)
        return "The archive holds no entry";
    if (unzGoToFirstFile(unzip) != UNZ_OK)
        return "The archive holds no entry";
    FirstEntry entry;
    unz_file_info64& info = entry.info;
    // The name's length first, then the name.
    if (unzGetCurrentFileInfo64(unzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return "The archive's entry cannot be read";
    std::vector<char> entryName(static_cast<std::size_t>(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(unzip, &info, entryName.data(), entryName.size(), nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
        return "The archive's entry cannot be read";
    }
    // Every archive this program makes holds a file: an entry that is a
    // folder is refused before anything is made.
    if (IsFolderEntry(info, entryName))
        return "The archive's entry is a folder";
    if (info.flag & kFlagEncrypted)
        return "The archive's entry is encrypted";
    // minizip finds the entry (raw mode: no inflating of its own); its bytes
    // are read by the caller in large blocks.
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(unzip, &method, &level, 1) != UNZ_OK)
        return "The archive's entry cannot be read";
    if (method != Z_DEFLATED && method != 0)
        return "The archive's entry uses an unknown compression method";
    entry.deflated = method == Z_DEFLATED;
    entry.dataOffset = static_cast<std::uint64_t>(unzGetCurrentFileZStreamPos64(unzip));
    if (entry.dataOffset == 0)
        return "The archive's entry cannot be read";
    return entry;
}

const char* BeyondDeclaredSize(const EntryInflater& inflater, const FirstEntry& entry) {
    // A stream that goes on past the declared size is damaged or hostile.
    return inflater.TotalOut() > entry.info.uncompressed_size
               ? "The compressed data is damaged or ends early"
               : nullptr;
}

const char* UnpackedMismatch(const EntryInflater& inflater, const FirstEntry& entry) {
    // Raw reading skips minizip's own checks: the unpacked size and CRC are
    // compared here, which also catches a stream cut short.
    if (inflater.TotalOut() != entry.info.uncompressed_size)
        return "The unpacked size differs from the entry's";
    if (inflater.Crc() != entry.info.crc)
        return "The unpacked data fails its CRC check";
    return nullptr;
}

}  // namespace operations
