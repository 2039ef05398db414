// Any bytes as a container: the magic readers agree, and DecryptFile either
// writes one new file inside the placement (or redirect) folder or leaves
// every folder exactly as it was. The container itself is never changed.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/Checksum.h"
#include "engine/Crypter.h"
#include "platform/File.h"

namespace {
constexpr char kPassword[] = "fuzz-password";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // Bit 0 picks the redirect folder and bit 1 verifies first; all remaining bytes are the
    // container.
    const bool redirect = data[0] & 1;
    const bool verifyFirst = data[0] & 2;
    ++data;
    --size;

    fuzz::Scratch scratch;
    const std::string placement = scratch.Child("place");
    const std::string redirectFolder = scratch.Child("redirect");
    platform::CreateFolder(placement);
    platform::CreateFolder(redirectFolder);
    const std::string container = placement + "/item.KRVN";
    fuzz::WriteBytes(container, data, size);
    const fuzz::Snapshot before = fuzz::Take(scratch.Path());

    {
        // The scope closes the file before verifying or decrypting.
        platform::File file = platform::File::Open(container, platform::OpenMode::Read);
        const int magic = engine::ReadContainerMagic(file);
        FUZZ_CHECK(magic == engine::IsFileAlreadyEncrypted(container), "");
        // A recognised magic requires the container to be at least kMagicSize bytes long.
        FUZZ_CHECK(magic == engine::kMagicNone || size >= engine::kMagicSize, "");
    }

    CKorvaneCrypter crypter;
    if (verifyFirst) {
        // Whatever it returns, verifying must change nothing here and must never report
        // kVerifyMismatchNotRestored.
        const int verified = engine::VerifyAndRemoveCheckSum(crypter, container);
        FUZZ_CHECK(fuzz::Take(scratch.Path()) == before, "verify changed a file");
        FUZZ_CHECK(verified != engine::kVerifyMismatchNotRestored, "");
    }
    const int result =
        crypter.DecryptFile(container, container, redirectFolder, redirect, kPassword, nullptr);
    const fuzz::Snapshot after = fuzz::Take(scratch.Path());
    // Checked before the result, so it holds for both success and failure.
    FUZZ_CHECK(after.at("place/item.KRVN") == before.at("place/item.KRVN"), "container changed");
    if (result != engine::kDecryptOk) {
        FUZZ_CHECK(after == before, fuzz::Describe(before, after));
        return 0;
    }
    // One new regular file, in the folder the caller chose.
    FUZZ_CHECK(after.size() == before.size() + 1, fuzz::Describe(before, after));
    struct stat out {};
    FUZZ_CHECK(::lstat(crypter.outputPath.c_str(), &out) == 0 && S_ISREG(out.st_mode),
               crypter.outputPath);
    // The output's folder: everything before its last '/'.
    const std::string folder = crypter.outputPath.substr(0, crypter.outputPath.rfind('/'));
    struct stat expected {
    }, actual{};
    // Folders are compared by device and inode, not by path text, so two spellings of the same
    // folder still match.
    FUZZ_CHECK(::stat((redirect ? redirectFolder : placement).c_str(), &expected) == 0, "");
    FUZZ_CHECK(::stat(folder.c_str(), &actual) == 0 && actual.st_dev == expected.st_dev &&
                   actual.st_ino == expected.st_ino,
               crypter.outputPath);
    return 0;
}
