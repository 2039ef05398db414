// A well-formed container around fuzzed parts (stored name, format version,
// password, data area), so the fuzzer gets past the magic and the header's
// encryption into the name checks, the output placement and the end marker.
// Input: flags, version, name length and UTF-16 units, then the file data.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "engine/Checksum.h"
#include "engine/Cipher.h"
#include "engine/Crypter.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace {

// The container is always encrypted under this password's key and DecryptFile is given it; the
// header stores it too unless kOtherPassword is set.
constexpr char kPassword[] = "fuzz-password";

// Bits of the first input byte.
enum Flag : std::uint8_t {
    kRedirect = 1,
    kFuzzedVersion = 2,   // otherwise the version new containers get
    kRawDataArea = 4,     // otherwise the data, the end marker and zero fill
    kOtherPassword = 8,   // the header holds a password of fuzzed units
    kSealAndVerify = 16,  // trailer appended and verified first, as a job does
};

// Writes each unit low byte first, e.g. 0x00E9 becomes E9 00. No terminator is added; the zeroed
// header supplies one when the units are fewer than the field.
void PutUnits(std::uint8_t* out, const std::vector<char16_t>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
}

std::vector<char16_t> Units(fuzz::Input& in, std::size_t limit) {
    // The count is two little-endian bytes, capped at limit. Reading stops once fewer than two
    // bytes remain: 03 00 followed by four bytes gives two units.
    const std::size_t count = std::min<std::size_t>(in.Byte() | (in.Byte() << 8), limit);
    std::vector<char16_t> units;
    for (std::size_t i = 0; i < count && in.Left() >= 2; ++i)
        units.push_back(static_cast<char16_t>(in.Byte() | (in.Byte() << 8)));
    return units;
}

std::vector<std::uint8_t> BuildContainer(std::uint8_t flags, std::uint32_t version,
                                         const std::vector<char16_t>& name,
                                         const std::vector<char16_t>& otherPassword,
                                         const std::vector<std::uint8_t>& data) {
    // Zero-filled, so any name or password field not filled ends in zero units.
    std::vector<std::uint8_t> header(engine::kHeaderSize, 0);
    PutUnits(header.data() + engine::kHeaderNameOffset, name);
    if (flags & kOtherPassword) {
        PutUnits(header.data() + engine::kHeaderPasswordOffset, otherPassword);
    } else {
        // The end - 1 leaves out the literal's trailing zero.
        PutUnits(header.data() + engine::kHeaderPasswordOffset,
                 std::vector<char16_t>(std::begin(kPassword), std::end(kPassword) - 1));
    }
    // Stored little-endian, one byte per loop step.
    const std::uint32_t stored = (flags & kFuzzedVersion) ? version : engine::kInitialFormatVersion;
    for (int i = 0; i < 4; ++i)
        header[engine::kHeaderVersionOffset + i] = static_cast<std::uint8_t>(stored >> (8 * i));

    std::vector<std::uint8_t> area = data;
    if (flags & kRawDataArea) {
        // Raw form: the data is zero-padded to a whole number of blocks, with no end marker.
        area.resize((area.size() + engine::kAesBlockSize - 1) / engine::kAesBlockSize *
                    engine::kAesBlockSize);
    } else {
        area.insert(area.end(), engine::kEndMarker, engine::kEndMarker + 4);
        // With 16-byte blocks: 10 data bytes plus the marker give (14/16)*16+16 = 16 bytes, while
        // 12 give 32. So when data plus marker exactly fill whole blocks, a further block of zeros
        // follows.
        area.resize((data.size() + 4) / engine::kAesBlockSize * engine::kAesBlockSize +
                    engine::kAesBlockSize);
    }

    engine::AesSchedule schedule;
    // The key always comes from kPassword, even when the header stores other units, so only the
    // stored password field differs.
    const engine::AesKey key = engine::PasswordToKey(std::string_view(kPassword));
    engine::AesSetEncryptKey(schedule, key.data());
    engine::AesBlock iv{};
    // A fixed IV, byte i = 7i + 1, keeps a given input building the same container.
    for (std::size_t i = 0; i < iv.size(); ++i)
        iv[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Only the first kHeaderEncryptedSize bytes of the header are encrypted. The chain carries on
    // from the header into the data area, making both one CBC stream.
    engine::AesBlock chain = iv;
    engine::CbcEncrypt(header.data(), engine::kHeaderEncryptedSize / engine::kAesBlockSize,
                       schedule, chain.data());
    if (!area.empty()) {
        engine::CbcEncrypt(area.data(),
                           static_cast<std::uint32_t>(area.size() / engine::kAesBlockSize),
                           schedule, chain.data());
    }

    // Layout: 7 magic bytes, the IV, the header, then the data area.
    std::vector<std::uint8_t> out(engine::kContainerMagic, engine::kContainerMagic + 7);
    out.insert(out.end(), iv.begin(), iv.end());
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzz::Input in(bytes, size);
    // Input order: flags, a 4-byte version, name units, password units only when kOtherPassword is
    // set, then the rest as file data.
    const std::uint8_t flags = in.Byte();
    const std::uint32_t version = in.U32();
    // One unit more than the field holds: a name without its terminator.
    const std::vector<char16_t> name = Units(in, engine::kHeaderNameUnits);
    const std::vector<char16_t> otherPassword = (flags & kOtherPassword)
                                                    ? Units(in, engine::kHeaderPasswordUnits)
                                                    : std::vector<char16_t>();
    const std::vector<std::uint8_t> data = in.Rest();

    fuzz::Scratch scratch;
    const std::string placement = scratch.Child("place");
    const std::string redirectFolder = scratch.Child("redirect");
    platform::CreateFolder(placement);
    platform::CreateFolder(redirectFolder);
    const std::string container = placement + "/item.KRVN";
    const std::vector<std::uint8_t> built =
        BuildContainer(flags, version, name, otherPassword, data);
    fuzz::WriteBytes(container, built.data(), built.size());

    CKorvaneCrypter crypter;
    if (flags & kSealAndVerify) {
        // Sealing and then verifying must both succeed and remove the trailer again, leaving the
        // container as built.
        FUZZ_CHECK(engine::WriteCheckSumTrailer(container) == 0, "");
        FUZZ_CHECK(engine::VerifyAndRemoveCheckSum(crypter, container) == engine::kVerifyOk, "");
    }
    // Taken after any sealing, so it records the container DecryptFile actually reads.
    const fuzz::Snapshot before = fuzz::Take(scratch.Path());
    const bool redirect = flags & kRedirect;
    const int result =
        crypter.DecryptFile(container, container, redirectFolder, redirect, kPassword, nullptr);
    const fuzz::Snapshot after = fuzz::Take(scratch.Path());
    if (result != engine::kDecryptOk) {
        // A failed decrypt must leave every file and folder under the scratch folder unchanged.
        FUZZ_CHECK(after == before, fuzz::Describe(before, after));
        return 0;
    }

    // Success adds exactly one entry and leaves the container untouched.
    FUZZ_CHECK(after.size() == before.size() + 1, fuzz::Describe(before, after));
    FUZZ_CHECK(after.at("place/item.KRVN") == before.at("place/item.KRVN"), "container changed");
    // The output lies directly in the chosen folder, under the stored name.
    const std::string folder = redirect ? redirectFolder : placement;
    std::u16string storedName;
    // The stored name runs to its first zero unit: 'a','b',0,'c' gives "ab".
    for (char16_t unit : name) {
        if (unit == 0)
            break;
        storedName.push_back(unit);
    }
    const std::string expected = folder + "/" + platform::Utf16ToUtf8(storedName);
    FUZZ_CHECK(crypter.outputPath == expected, crypter.outputPath + " vs " + expected);
    struct stat st {};
    FUZZ_CHECK(::lstat(expected.c_str(), &st) == 0 && S_ISREG(st.st_mode), expected);
    // Raw areas carry no end marker, so content is compared only for the marker form, byte for
    // byte against the input data.
    if (!(flags & kRawDataArea)) {
        const std::string written = fuzz::ReadBytes(expected);
        FUZZ_CHECK(
            std::equal(written.begin(), written.end(), data.begin(), data.end(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }),
            "decrypted data differs");
    }
    return 0;
}
