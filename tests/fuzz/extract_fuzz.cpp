// Any bytes as the decrypted archive: ExtractArchive writes only its
// destination (a file or a folder, never with more permission than a new
// file gets), never more bytes than the entry declares, or, on failure,
// nothing at all; the archive is never changed.
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "FuzzSupport.h"
#include "operations/Compressor.h"
#include "platform/File.h"

namespace {

// The unpacked size the archive's first entry declares, read with minizip
// directly (not through the unpacker); nothing when there is no entry.
std::optional<std::uint64_t> DeclaredSize(const std::string& archive) {
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return std::nullopt;
    std::optional<std::uint64_t> size;
    unz_file_info64 info{};
    if (unzGoToFirstFile(zip) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK)
        size = info.uncompressed_size;
    unzClose(zip);
    return size;
}

}  // namespace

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

    // Writes may go one byte beyond the declared size before they fail: a
    // byte still left afterwards shows that none went beyond it.
    const std::uint64_t declared = DeclaredSize(archive).value_or(0);
    platform::InjectWriteFaultAfter(declared + 1);
    CKorvaneCompressor compressor;
    const bool ok = compressor.ExtractArchive(archive, destination);
    {
        fuzz::Scratch elsewhere;
        platform::File probe =
            platform::File::Open(elsewhere.Child("probe"), platform::OpenMode::CreateNew);
        const bool budgetLeft = probe.Write("x", 1) == 1;
        platform::ClearWriteFault();
        FUZZ_CHECK(budgetLeft, "more unpacked than the entry declares (" +
                                   std::to_string(declared) + " bytes)");
    }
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
