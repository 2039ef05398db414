// AES on POSIX systems: nettle where the processor has AES instructions,
// OpenSSL's constant-time code elsewhere; the kernel's random source.
#include "engine/Cipher.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace engine {

namespace {

// Before the library's first use: no clean-up at exit. Freeing every table
// as the process ends touches much of the library's code for nothing, and
// that made the end of a job its moment of highest memory use.
void StartCrypto() {
    static std::once_flag started;
    std::call_once(started, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

// EVP takes int lengths; larger passes are split (the context carries the chain).
constexpr std::size_t kMaxPass = std::size_t{1} << 26;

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

std::atomic<bool> libraryOnly{false};

bool ProcessorHasAes() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("aes");
    return has;
#else
    return false;
#endif
}

// nettle's chaining takes a block function of this exact type.
void DecryptBlocks(const void* keys, std::size_t length, std::uint8_t* out,
                   const std::uint8_t* in) {
    aes256_decrypt(static_cast<const aes256_ctx*>(keys), length, out, in);
}

void RequireReady(const AesSchedule& schedule) {
    if (!schedule.IsReady())
        throw std::logic_error("AES schedule not prepared");
}

}  // namespace

// The prepared key of one direction: nettle's expanded key where the
// processor has AES instructions, otherwise OpenSSL's contexts.
struct AesSchedule::Keys {
    std::unique_ptr<aes256_ctx> nettle;
    EVP_CIPHER_CTX* block = nullptr;  // OpenSSL ECB: the bare block transform
    EVP_CIPHER_CTX* chain = nullptr;  // OpenSSL CBC: chained passes over whole blocks

    Keys() = default;
    ~Keys() {
        EVP_CIPHER_CTX_free(block);
        EVP_CIPHER_CTX_free(chain);
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
};

AesSchedule::AesSchedule() = default;
AesSchedule::~AesSchedule() = default;
AesSchedule::AesSchedule(AesSchedule&& other) noexcept = default;
AesSchedule& AesSchedule::operator=(AesSchedule&& other) noexcept = default;

void UseLibraryAesOnly(bool on) {
    libraryOnly = on;
}

int AesSchedule::Prepare(const std::uint8_t* key, bool encrypt) {
    keys_.reset();
    encrypt_ = encrypt;
    const int enc = encrypt ? 1 : 0;
    auto keys = std::make_unique<Keys>();
    if (ProcessorHasAes() && !libraryOnly) {
        keys->nettle = std::make_unique<aes256_ctx>();
        if (encrypt)
            aes256_set_encrypt_key(keys->nettle.get(), key);
        else
            aes256_set_decrypt_key(keys->nettle.get(), key);
        keys_ = std::move(keys);
        return kAesRounds;
    }
    static const std::uint8_t zeroIv[kAesBlockSize] = {};
    StartCrypto();
    keys->block = EVP_CIPHER_CTX_new();
    keys->chain = EVP_CIPHER_CTX_new();
    if (keys->block == nullptr || keys->chain == nullptr ||
        EVP_CipherInit_ex(keys->block, EVP_aes_256_ecb(), nullptr, key, nullptr, enc) != 1 ||
        EVP_CipherInit_ex(keys->chain, EVP_aes_256_cbc(), nullptr, key, zeroIv, enc) != 1) {
        return 0;
    }
    EVP_CIPHER_CTX_set_padding(keys->block, 0);
    EVP_CIPHER_CTX_set_padding(keys->chain, 0);
    keys_ = std::move(keys);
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
    const auto& keys = *schedule.keys_;
    if (keys.nettle) {
        aes256_encrypt(keys.nettle.get(), kAesBlockSize, out, in);
        return;
    }
    if (in != out)
        std::memcpy(out, in, kAesBlockSize);
    Update(keys.block, out, kAesBlockSize);
}

void AesDecryptBlock(const AesSchedule& schedule, const std::uint8_t* in, std::uint8_t* out) {
    RequireReady(schedule);
    if (schedule.encrypt_)
        throw std::logic_error("encryption schedule used to decrypt");
    const auto& keys = *schedule.keys_;
    if (keys.nettle) {
        aes256_decrypt(keys.nettle.get(), kAesBlockSize, out, in);
        return;
    }
    if (in != out)
        std::memcpy(out, in, kAesBlockSize);
    Update(keys.block, out, kAesBlockSize);
}

void CbcEncrypt(std::uint8_t* buffer, std::uint32_t blockCount, const AesSchedule& schedule,
                std::uint8_t* chainingValue) {
    if (blockCount == 0)
        return;
    RequireReady(schedule);
    if (!schedule.encrypt_)
        throw std::logic_error("decryption schedule used to encrypt");
    const std::size_t size = std::size_t{blockCount} * kAesBlockSize;
    const auto& keys = *schedule.keys_;
    if (keys.nettle) {
        // nettle keeps the chaining value up to date itself.
        cbc_aes256_encrypt(keys.nettle.get(), chainingValue, size, buffer, buffer);
        return;
    }
    if (EVP_CipherInit_ex(keys.chain, nullptr, nullptr, nullptr, chainingValue, -1) != 1) {
        throw std::runtime_error("AES chaining value not accepted");
    }
    Update(keys.chain, buffer, size);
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
    const auto& keys = *schedule.keys_;
    if (keys.nettle) {
        cbc_decrypt(keys.nettle.get(), &DecryptBlocks, kAesBlockSize, chainingValue, size, buffer,
                    buffer);
        return;
    }
    std::uint8_t lastCipher[kAesBlockSize];
    std::memcpy(lastCipher, buffer + size - kAesBlockSize, kAesBlockSize);
    if (EVP_CipherInit_ex(keys.chain, nullptr, nullptr, nullptr, chainingValue, -1) != 1) {
        throw std::runtime_error("AES chaining value not accepted");
    }
    Update(keys.chain, buffer, size);
    std::memcpy(chainingValue, lastCipher, kAesBlockSize);
}

bool MakeInitVector(AesBlock& iv) {
    // The kernel's generator: sixteen bytes do not need the library's own
    // generator started (and its code brought into memory) for them.
    std::size_t got = 0;
    while (got < iv.size()) {
        const ssize_t n = getrandom(iv.data() + got, iv.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::string TakeCipherError() {
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return "Failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

}  // namespace engine
