// AES on Windows: BCrypt's AES in CBC mode without padding, and
// BCryptGenRandom.
//
// The chaining value is carried here, never left to BCrypt: each call gets a
// copy, and the value kept for the next call is the last ciphertext block
// (written on encryption, read on decryption). Windows would also write it
// back into the buffer it is given, Wine does not. Each pass runs on a fresh
// copy of the key: Wine keeps the chaining state inside the key and starts
// again from the value given only when it differs from the previous call's,
// so the same value twice in a row would go on with the old stream. With a
// copy every pass starts from the value given, on both. A single block is CBC
// from a zero chaining value, which is the bare block transform.
#include "engine/Cipher.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace engine {

namespace {

// BCrypt takes ULONG lengths; larger passes are split (the chain carried on).
constexpr std::size_t kMaxPass = std::size_t{1} << 26;

// The last failed status on this thread, for TakeCipherError.
thread_local NTSTATUS tLastFailure = 0;

bool Succeeded(NTSTATUS status) {
    if (status < 0)
        tLastFailure = status;
    return status >= 0;
}

// One provider for the process, opened on first use and kept: it is
// thread-safe and costly to open.
BCRYPT_ALG_HANDLE Provider() {
    static BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_AES_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE{nullptr};
        const wchar_t* mode = BCRYPT_CHAIN_MODE_CBC;
        if (!Succeeded(BCryptSetProperty(
                handle, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                static_cast<ULONG>((std::wcslen(mode) + 1) * sizeof(wchar_t)), 0))) {
            BCryptCloseAlgorithmProvider(handle, 0);
            return BCRYPT_ALG_HANDLE{nullptr};
        }
        return handle;
    }();
    return provider;
}

void RequireReady(const AesSchedule& schedule) {
    if (!schedule.IsReady())
        throw std::logic_error("AES schedule not prepared");
}

}  // namespace

struct AesSchedule::Keys {
    BCRYPT_KEY_HANDLE key = nullptr;

    Keys() = default;
    ~Keys() {
        if (key)
            BCryptDestroyKey(key);
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    // `size` whole blocks in place, from the chaining value `chain`, which
    // then holds the last ciphertext block.
    void Run(bool encrypt, std::uint8_t* buffer, std::size_t size, std::uint8_t* chain) const {
        while (size > 0) {
            const std::size_t piece = std::min(size, kMaxPass);
            std::uint8_t iv[kAesBlockSize];
            std::memcpy(iv, chain, kAesBlockSize);
            std::uint8_t lastCipher[kAesBlockSize];
            if (!encrypt)
                std::memcpy(lastCipher, buffer + piece - kAesBlockSize, kAesBlockSize);
            BCRYPT_KEY_HANDLE fresh = nullptr;
            if (!Succeeded(BCryptDuplicateKey(key, &fresh, nullptr, 0, 0)))
                throw std::runtime_error("AES key could not be copied");
            ULONG written = 0;
            const auto length = static_cast<ULONG>(piece);
            const NTSTATUS status = encrypt
                                        ? BCryptEncrypt(fresh, buffer, length, nullptr, iv,
                                                        kAesBlockSize, buffer, length, &written, 0)
                                        : BCryptDecrypt(fresh, buffer, length, nullptr, iv,
                                                        kAesBlockSize, buffer, length, &written, 0);
            BCryptDestroyKey(fresh);
            if (!Succeeded(status) || written != length)
                throw std::runtime_error("AES transform failed");
            std::memcpy(chain, encrypt ? buffer + piece - kAesBlockSize : lastCipher,
                        kAesBlockSize);
            buffer += piece;
            size -= piece;
        }
    }
};

AesSchedule::AesSchedule() = default;
AesSchedule::~AesSchedule() = default;
AesSchedule::AesSchedule(AesSchedule&& other) noexcept = default;
AesSchedule& AesSchedule::operator=(AesSchedule&& other) noexcept = default;

void UseLibraryAesOnly(bool) {}

int AesSchedule::Prepare(const std::uint8_t* key, bool encrypt) {
    keys_.reset();
    encrypt_ = encrypt;
    BCRYPT_ALG_HANDLE provider = Provider();
    if (!provider)
        return 0;
    auto keys = std::make_unique<Keys>();
    if (!Succeeded(BCryptGenerateSymmetricKey(provider, &keys->key, nullptr, 0,
                                              const_cast<PUCHAR>(key), kAesKeySize, 0)))
        return 0;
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
    if (in != out)
        std::memcpy(out, in, kAesBlockSize);
    std::uint8_t zero[kAesBlockSize] = {};
    schedule.keys_->Run(true, out, kAesBlockSize, zero);
}

void AesDecryptBlock(const AesSchedule& schedule, const std::uint8_t* in, std::uint8_t* out) {
    RequireReady(schedule);
    if (schedule.encrypt_)
        throw std::logic_error("encryption schedule used to decrypt");
    if (in != out)
        std::memcpy(out, in, kAesBlockSize);
    std::uint8_t zero[kAesBlockSize] = {};
    schedule.keys_->Run(false, out, kAesBlockSize, zero);
}

void CbcEncrypt(std::uint8_t* buffer, std::uint32_t blockCount, const AesSchedule& schedule,
                std::uint8_t* chainingValue) {
    if (blockCount == 0)
        return;
    RequireReady(schedule);
    if (!schedule.encrypt_)
        throw std::logic_error("decryption schedule used to encrypt");
    schedule.keys_->Run(true, buffer, std::size_t{blockCount} * kAesBlockSize, chainingValue);
}

void CbcDecrypt(std::uint8_t* buffer, std::uint32_t blockCount, const AesSchedule& schedule,
                std::uint8_t* chainingValue) {
    if (blockCount == 0)
        return;
    RequireReady(schedule);
    if (schedule.encrypt_)
        throw std::logic_error("encryption schedule used to decrypt");
    schedule.keys_->Run(false, buffer, std::size_t{blockCount} * kAesBlockSize, chainingValue);
}

bool MakeInitVector(AesBlock& iv) {
    return Succeeded(BCryptGenRandom(nullptr, iv.data(), static_cast<ULONG>(iv.size()),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string TakeCipherError() {
    const NTSTATUS status = std::exchange(tLastFailure, 0);
    if (status == 0)
        return "Failed";
    char text[64];
    std::snprintf(text, sizeof text, "BCrypt status 0x%08lx",
                  static_cast<unsigned long>(static_cast<ULONG>(status)));
    return text;
}

}  // namespace engine
