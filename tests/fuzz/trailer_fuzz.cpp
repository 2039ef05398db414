// The checksum trailer on any file: verifying never changes the file,
// sealing then verifying gives 0, restoring a trailer is done once only.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/Checksum.h"
#include "engine/Crypter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Scratch scratch;
    const std::string path = scratch.Child("item.KRVN");
    fuzz::WriteBytes(path, data, size);
    const std::string original(reinterpret_cast<const char*>(data), size);

    CKorvaneCrypter crypter;
    const int verified = engine::VerifyAndRemoveCheckSum(crypter, path);
    FUZZ_CHECK(fuzz::ReadBytes(path) == original, "verify changed the file");
    FUZZ_CHECK(verified == engine::kVerifyOk || verified == engine::kVerifyEmpty ||
                   verified == engine::kVerifyMismatch,
               std::to_string(verified));
    FUZZ_CHECK((verified == engine::kVerifyEmpty) == (size == 0), std::to_string(verified));

    // A file that already verifies is left alone by RestoreCheckSum.
    if (verified == engine::kVerifyOk) {
        FUZZ_CHECK(engine::RestoreCheckSum(path, crypter.trailerChecksum) == 0, "");
        FUZZ_CHECK(fuzz::ReadBytes(path) == original, "restore changed a sealed file");
    }

    const std::uint32_t sum = engine::ComputeFileCheckSum(path);
    FUZZ_CHECK(engine::WriteCheckSumTrailer(path) == 0, "");
    const std::string sealed = fuzz::ReadBytes(path);
    FUZZ_CHECK(sealed.size() == size + 4 && sealed.compare(0, size, original) == 0,
               "sealing changed the body");
    CKorvaneCrypter again;
    FUZZ_CHECK(engine::VerifyAndRemoveCheckSum(again, path) == engine::kVerifyOk, "");
    FUZZ_CHECK(again.trailerChecksum == sum, "");
    FUZZ_CHECK(fuzz::ReadBytes(path) == sealed, "verify changed the sealed file");

    // The unsealed body again, and the trailer put back by RestoreCheckSum.
    fuzz::WriteBytes(path, data, size);
    FUZZ_CHECK(engine::RestoreCheckSum(path, sum) == 0, "");
    const std::string restored = fuzz::ReadBytes(path);
    FUZZ_CHECK(
        restored.size() == size + 4 || (verified == engine::kVerifyOk && restored == original),
        "restore wrote a wrong length");
    CKorvaneCrypter third;
    FUZZ_CHECK(engine::VerifyAndRemoveCheckSum(third, path) == engine::kVerifyOk, "");
    return 0;
}
