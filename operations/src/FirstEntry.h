#pragma once
// The first entry of an archive as unpacking takes it: found through
// minizip, refused when it could not be a file this program packed, opened
// raw so its stored bytes can be read and inflated by the caller; and the
// checks of what the inflater made against what the entry declares. The
// unpacker and the container check both take an entry this way.
#include <minizip/unzip.h>

#include <cstdint>
#include <variant>

#include "operations/EntryInflater.h"

namespace operations {

struct FirstEntry {
    unz_file_info64 info{};
    bool deflated = false;         // else stored
    std::uint64_t dataOffset = 0;  // where its stored bytes begin in the archive
};

// The archive's first entry, left open raw (the caller closes it with
// unzCloseCurrentFile); else why it cannot be unpacked.
std::variant<FirstEntry, const char*> OpenFirstEntry(unzFile unzip);

// Why the inflater's output does not match the entry: it made more than the
// entry declares (checked as it goes, so the room checked for it holds), its
// size differs, its CRC-32 differs. nullptr when it matches.
const char* BeyondDeclaredSize(const EntryInflater& inflater, const FirstEntry& entry);
const char* UnpackedMismatch(const EntryInflater& inflater, const FirstEntry& entry);

}  // namespace operations
