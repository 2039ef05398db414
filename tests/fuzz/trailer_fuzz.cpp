// The checksum trailer on any file: the checksum is the one the container
// format defines (held to a plain sum written here), verifying accepts a file
// exactly when its last four bytes hold that sum of the rest and never changes
// the file, sealing appends that sum, restoring a trailer is done once only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/Checksum.h"
#include "engine/Crypter.h"

namespace {

// The format's checksum, word by word as it is defined and shares nothing
// with the engine's faster code: 16-bit little-endian words (an odd last byte
// is a word with a zero high byte) added with the carry folded back after
// every word, then the length added.
std::uint32_t ReferenceSum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < size; i += 2) {
        const std::uint32_t word = data[i] | (i + 1 < size ? std::uint32_t{data[i + 1]} << 8 : 0u);
        s += word;
        s = (s & 0xFFFF) + (s >> 16);
    }
    return s + static_cast<std::uint32_t>(size);
}

std::string Le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Scratch scratch;
    const std::string path = scratch.Child("item.KRVN");
    fuzz::WriteBytes(path, data, size);
    const std::string original(reinterpret_cast<const char*>(data), size);

    const std::uint32_t reference = ReferenceSum(data, size);
    FUZZ_CHECK(engine::ComputeFileCheckSum(path) == reference, std::to_string(reference));

    // Accepted exactly when the last four bytes are the sum of the others.
    int expected = engine::kVerifyMismatch;
    if (size == 0)
        expected = engine::kVerifyEmpty;
    else if (size >= 4 && original.compare(size - 4, 4, Le32(ReferenceSum(data, size - 4))) == 0)
        expected = engine::kVerifyOk;
    CKorvaneCrypter crypter;
    const int verified = engine::VerifyAndRemoveCheckSum(crypter, path);
    FUZZ_CHECK(fuzz::ReadBytes(path) == original, "verify changed the file");
    FUZZ_CHECK(verified == expected,
               std::to_string(verified) + " where " + std::to_string(expected) + " was due");

    // A file that already verifies is left alone by RestoreCheckSum.
    if (verified == engine::kVerifyOk) {
        FUZZ_CHECK(crypter.trailerChecksum == ReferenceSum(data, size - 4), "");
        FUZZ_CHECK(engine::RestoreCheckSum(path, crypter.trailerChecksum) == 0, "");
        FUZZ_CHECK(fuzz::ReadBytes(path) == original, "restore changed a sealed file");
    }

    FUZZ_CHECK(engine::WriteCheckSumTrailer(path) == 0, "");
    const std::string sealed = fuzz::ReadBytes(path);
    FUZZ_CHECK(sealed == original + Le32(reference), "sealing wrote another trailer or body");
    CKorvaneCrypter again;
    FUZZ_CHECK(engine::VerifyAndRemoveCheckSum(again, path) == engine::kVerifyOk, "");
    FUZZ_CHECK(again.trailerChecksum == reference, "");
    FUZZ_CHECK(fuzz::ReadBytes(path) == sealed, "verify changed the sealed file");

    // The unsealed body again, and the trailer put back by RestoreCheckSum.
    fuzz::WriteBytes(path, data, size);
    FUZZ_CHECK(engine::RestoreCheckSum(path, reference) == 0, "");
    FUZZ_CHECK(fuzz::ReadBytes(path) ==
                   (verified == engine::kVerifyOk ? original : original + Le32(reference)),
               "restore wrote another trailer");
    CKorvaneCrypter third;
    FUZZ_CHECK(engine::VerifyAndRemoveCheckSum(third, path) == engine::kVerifyOk, "");
    return 0;
}
