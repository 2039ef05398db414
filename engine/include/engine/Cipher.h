#pragma once
// AES-256 block transform, in-place CBC with a caller-held chaining value,
// the password-to-key rule and the initial chaining value of a container.
// The block transform is OpenSSL's (bit-exact with FIPS-197, AES-NI when the
// processor has it); a schedule wraps the prepared OpenSSL contexts.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace engine {

constexpr std::size_t kAesKeySize = 32;
constexpr std::size_t kAesBlockSize = 16;
constexpr int kAesRounds = 14;
// Longest password the key rule and the container header take, in UTF-16 units.
constexpr std::size_t kMaxPasswordUnits = 32;

using AesKey = std::array<std::uint8_t, kAesKeySize>;
using AesBlock = std::array<std::uint8_t, kAesBlockSize>;

// A key schedule for one direction. Move-only; frees its contexts when it ends.
class AesSchedule {
  public:
    AesSchedule() = default;
    ~AesSchedule();
    AesSchedule(AesSchedule&& other) noexcept;
    AesSchedule& operator=(AesSchedule&& other) noexcept;
    AesSchedule(const AesSchedule&) = delete;
    AesSchedule& operator=(const AesSchedule&) = delete;

    bool IsReady() const { return block_ != nullptr && chain_ != nullptr; }
    bool Encrypts() const { return encrypt_; }

  private:
    friend int AesSetEncryptKey(AesSchedule&, const std::uint8_t*);
    friend int AesSetDecryptKey(AesSchedule&, const std::uint8_t*);
    friend void AesEncryptBlock(const AesSchedule&, const std::uint8_t*, std::uint8_t*);
    friend void AesDecryptBlock(const AesSchedule&, const std::uint8_t*, std::uint8_t*);
    friend void CbcEncrypt(std::uint8_t*, std::uint32_t, const AesSchedule&, std::uint8_t*);
    friend void CbcDecrypt(std::uint8_t*, std::uint32_t, const AesSchedule&, std::uint8_t*);

    void Reset();
    int Prepare(const std::uint8_t* key, bool encrypt);

    EVP_CIPHER_CTX* block_ = nullptr;  // ECB: the bare block transform
    EVP_CIPHER_CTX* chain_ = nullptr;  // CBC: chained passes over whole blocks
    bool encrypt_ = true;
};

// Prepares the schedule from the 32-byte key; gives the round count (14), or
// 0 when the library could not prepare it (the schedule is then not ready).
int AesSetEncryptKey(AesSchedule& schedule, const std::uint8_t* key);
int AesSetDecryptKey(AesSchedule& schedule, const std::uint8_t* key);

// One 16-byte block; `in` and `out` may be the same buffer.
void AesEncryptBlock(const AesSchedule& schedule, const std::uint8_t* in, std::uint8_t* out);
void AesDecryptBlock(const AesSchedule& schedule, const std::uint8_t* in, std::uint8_t* out);

// In place over blockCount whole blocks. The 16-byte chaining value is read
// before the first block and holds the last ciphertext block afterwards, so
// consecutive calls form one unbroken CBC stream.
void CbcEncrypt(std::uint8_t* buffer, std::uint32_t blockCount, const AesSchedule& schedule,
                std::uint8_t* chainingValue);
void CbcDecrypt(std::uint8_t* buffer, std::uint32_t blockCount, const AesSchedule& schedule,
                std::uint8_t* chainingValue);

// Key byte i is the low 8 bits of UTF-16 unit i; the rest is zero. Units past
// the 32nd are not part of the key (callers refuse such passwords).
AesKey PasswordToKey(std::u16string_view password);
AesKey PasswordToKey(std::string_view utf8Password);

// 16 bytes from the cryptographic random source; false when it failed.
bool MakeInitVector(AesBlock& iv);

}  // namespace engine

using engine::AesDecryptBlock;
using engine::AesEncryptBlock;
using engine::AesSchedule;
using engine::AesSetDecryptKey;
using engine::AesSetEncryptKey;
using engine::CbcDecrypt;
using engine::CbcEncrypt;
using engine::MakeInitVector;
using engine::PasswordToKey;
