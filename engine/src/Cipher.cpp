/*
 * Wraps OpenSSL AES-256 in a schedule object that holds two contexts on one key: an ECB context
 * for single blocks and a CBC context for runs of blocks. Prepare, reached through
 * AesSetEncryptKey or AesSetDecryptKey, must run first and fixes the direction, and each transform
 * throws when the schedule is not ready or faces the wrong way. The CBC calls work in place and
 * pass the chaining value in and out through the caller's buffer, so a long stream can be handled
 * in successive calls.
 */
#include "engine/Cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/Text.h"

namespace engine {

namespace {

// EVP takes int lengths; larger passes are split (the context carries the chain).
constexpr std::size_t kMaxPass = std::size_t{1} << 26;

// Transforms in place in pieces of at most kMaxPass bytes (64 MiB) because EVP takes int lengths.
// With padding off, each piece must come back at its full length; anything else is thrown as a
// failure.
void Update(EVP_CIPHER_CTX* ctx, std::uint8_t* buffer, std::size_t size) {
    while (size > 0) {
        const std::size_t piece = std::min(size, kMaxPass);
        int written = 0;
        if (EVP_CipherUpdate(ctx, buffer, &written, buffer, static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(written) != piece) {
            throw std::runtime_error("AES transform failed");
        }
        buffer += piece;
        size -= piece;
    }
}

void RequireReady(const AesSchedule& schedule) {
    if (!schedule.IsReady())
        throw std::logic_error("AES schedule not prepared");
}

}  // namespace

AesSchedule::~AesSchedule() {
    Reset();
}

// The source's contexts are nulled so that only one destructor frees them.
AesSchedule::AesSchedule(AesSchedule&& other) noexcept
    : block_(other.block_), chain_(other.chain_), encrypt_(other.encrypt_) {
    other.block_ = nullptr;
    other.chain_ = nullptr;
}

AesSchedule& AesSchedule::operator=(AesSchedule&& other) noexcept {
    if (this != &other) {
        Reset();
        block_ = other.block_;
        chain_ = other.chain_;
        encrypt_ = other.encrypt_;
        other.block_ = nullptr;
        other.chain_ = nullptr;
    }
    return *this;
}

void AesSchedule::Reset() {
    EVP_CIPHER_CTX_free(block_);
    EVP_CIPHER_CTX_free(chain_);
    block_ = nullptr;
    chain_ = nullptr;
}

// Returns 0 with both contexts freed when either cannot be made or initialized, and kAesRounds on
// success. The CBC context gets a fixed IV only so that it can be initialized; each CBC call sets
// the real chaining value.
int AesSchedule::Prepare(const std::uint8_t* key, bool encrypt) {
    Reset();
    encrypt_ = encrypt;
    const int enc = encrypt ? 1 : 0;
    static const std::uint8_t zeroIv[kAesBlockSize] = {};
    block_ = EVP_CIPHER_CTX_new();
    chain_ = EVP_CIPHER_CTX_new();
    if (block_ == nullptr || chain_ == nullptr ||
        EVP_CipherInit_ex(block_, EVP_aes_256_ecb(), nullptr, key, nullptr, enc) != 1 ||
        EVP_CipherInit_ex(chain_, EVP_aes_256_cbc(), nullptr, key, zeroIv, enc) != 1) {
        Reset();
        return 0;
    }
    // Padding is off because callers pass whole blocks, and Update relies on output length
    // equalling input length.
    EVP_CIPHER_CTX_set_padding(block_, 0);
    EVP_CIPHER_CTX_set_padding(chain_, 0);
    return kAesRounds;
}

int AesSetEncryptKey(AesSchedule& schedule, const std::uint8_t* key) {
    return schedule.Prepare(key, true);
}

int AesSetDecryptKey(AesSchedule& schedule, const std::uint8_t* key) {
    return schedule.Prepare(key, false);
}

void AesEncryptBlock(const AesSchedule& schedule, const std::uint8_t* in, std::uint8_t* out) {
    RequireReady(schedule);
    if (!schedule.encrypt_)
        throw std::logic_error("decryption schedule used to encrypt");
    // Copies the block into out and transforms it there, so in and out may be the same buffer.
    if (in != out)
        std::memcpy(out, in, kAesBlockSize);
    Update(schedule.block_, out, kAesBlockSize);
}

void AesDecryptBlock(const AesSchedule& schedule, const std::uint8_t* in, std::uint8_t* out) {
    RequireReady(schedule);
    if (schedule.encrypt_)
        throw std::logic_error("encryption schedule used to decrypt");
    if (in != out)
        std::memcpy(out, in, kAesBlockSize);
    Update(schedule.block_, out, kAesBlockSize);
}

void CbcEncrypt(std::uint8_t* buffer, std::uint32_t blockCount, const AesSchedule& schedule,
                std::uint8_t* chainingValue) {
    if (blockCount == 0)
        return;
    RequireReady(schedule);
    if (!schedule.encrypt_)
        throw std::logic_error("decryption schedule used to encrypt");
    // A null cipher and key with -1 keep the cipher, key and direction and replace only the IV, so
    // the chain restarts from the caller's chaining value.
    if (EVP_CipherInit_ex(schedule.chain_, nullptr, nullptr, nullptr, chainingValue, -1) != 1) {
        throw std::runtime_error("AES chaining value not accepted");
    }
    const std::size_t size = std::size_t{blockCount} * kAesBlockSize;
    Update(schedule.chain_, buffer, size);
    // The last ciphertext block is the next call's chaining value; for 3 blocks that is bytes 32
    // to 47.
    std::memcpy(chainingValue, buffer + size - kAesBlockSize, kAesBlockSize);
}

void CbcDecrypt(std::uint8_t* buffer, std::uint32_t blockCount, const AesSchedule& schedule,
                std::uint8_t* chainingValue) {
    if (blockCount == 0)
        return;
    RequireReady(schedule);
    if (schedule.encrypt_)
        throw std::logic_error("encryption schedule used to decrypt");
    const std::size_t size = std::size_t{blockCount} * kAesBlockSize;
    std::uint8_t lastCipher[kAesBlockSize];
    // Saved before the in-place decryption overwrites it.
    std::memcpy(lastCipher, buffer + size - kAesBlockSize, kAesBlockSize);
    if (EVP_CipherInit_ex(schedule.chain_, nullptr, nullptr, nullptr, chainingValue, -1) != 1) {
        throw std::runtime_error("AES chaining value not accepted");
    }
    Update(schedule.chain_, buffer, size);
    std::memcpy(chainingValue, lastCipher, kAesBlockSize);
}

AesKey PasswordToKey(std::u16string_view password) {
    AesKey key{};
    // Takes the low byte of each UTF-16 unit, up to kMaxPasswordUnits, and the rest of the key
    // stays zero; units 0x0041 and 0x0141 both give 0x41.
    const std::size_t units = std::min(password.size(), kMaxPasswordUnits);
    for (std::size_t i = 0; i < units; ++i) {
        key[i] = static_cast<std::uint8_t>(password[i] & 0xFF);
    }
    return key;
}

AesKey PasswordToKey(std::string_view utf8Password) {
    // Converts first, so a UTF-8 password gives the same key as its UTF-16 form.
    return PasswordToKey(platform::Utf8ToUtf16(utf8Password));
}

bool MakeInitVector(AesBlock& iv) {
    return RAND_bytes(iv.data(), static_cast<int>(iv.size())) == 1;
}

}  // namespace engine
