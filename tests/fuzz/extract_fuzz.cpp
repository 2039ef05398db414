// Any bytes as the decrypted archive: ExtractArchive writes only its
// destination (a file or a folder, never with more permission than a new
// file gets), or, on failure, nothing at all; the archive is never changed.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "operations/Compressor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Scratch scratch;
    const std::string archive = scratch.Child("item.txt.tmp");
    const std::string destination = scratch.Child("item.txt");
    fuzz::WriteBytes(archive, data, size);
    const fuzz::Snapshot before = fuzz::Take(scratch.Path());

    CKorvaneCompressor compressor;
    const bool ok = compressor.ExtractArchive(archive, destination);
    FUZZ_CHECK(!compressor.IsArchiveOpen(), "archive left open");
    fuzz::Snapshot after = fuzz::Take(scratch.Path());
    if (!ok) {
        FUZZ_CHECK(after == before, fuzz::Describe(before, after));
        return 0;
    }
    FUZZ_CHECK(after.count("item.txt") == 1, fuzz::Describe(before, after));
    const mode_t mode = after.at("item.txt").mode;
    FUZZ_CHECK(S_ISREG(mode) || S_ISDIR(mode), "");
    // umask 022: the entry's attributes may take permission away, never add it.
    FUZZ_CHECK((mode & 07022) == 0, std::to_string(mode & 07777));
    after.erase("item.txt");
    FUZZ_CHECK(after == before, fuzz::Describe(before, after));
    return 0;
}
