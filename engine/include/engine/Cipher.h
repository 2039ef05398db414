#pragma once
// AES-256 block transform, in-place CBC with a caller-held chaining value,
// the password-to-key rule and the initial chaining value of a container.
// The transform is the system's: on Windows BCrypt (CBC without padding, the
// chaining value carried here between calls, the random source
// BCryptGenRandom); elsewhere nettle's where the processor has AES
// instructions and OpenSSL's constant-time code otherwise, with the kernel's
// random source. All are bit-exact with FIPS-197. nettle is preferred because
// OpenSSL's first cipher use loads its whole algorithm table, which alone is
// a fifth of a silent job's memory.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

constexpr std::size_t kAesKeySize = 32;
constexpr std::size_t kAesBlockSize = 16;
constexpr int kAesRounds = 14;
// Longest password the key rule and the container header take, in UTF-16 units.
constexpr std::size_t kMaxPasswordUnits = 32;

using AesKey = std::array<std::uint8_t, kAesKeySize>;
using AesBlock = std::array<std::uint8_t, kAesBlockSize>;

// A key schedule for one direction. Move-only; frees the system's key when
// it ends.
class AesSchedule {
  public:
    AesSchedule();
    ~AesSchedule();
    AesSchedule(AesSchedule&& other) noexcept;
    AesSchedule& operator=(AesSchedule&& other) noexcept;
    AesSchedule(const AesSchedule&) = delete;
    AesSchedule& operator=(const AesSchedule&) = delete;

    bool IsReady() const { return keys_ != nullptr; }
    bool Encrypts() const { return encrypt_; }

  private:
    friend int AesSetEncryptKey(AesSchedule&, const std::uint8_t*);
    friend int AesSetDecryptKey(AesSchedule&, const std::uint8_t*);
    friend void AesEncryptBlock(const AesSchedule&, const std::uint8_t*, std::uint8_t*);
    friend void AesDecryptBlock(const AesSchedule&, const std::uint8_t*, std::uint8_t*);
    friend void CbcEncrypt(std::uint8_t*, std::uint32_t, const AesSchedule&, std::uint8_t*);
    friend void CbcDecrypt(std::uint8_t*, std::uint32_t, const AesSchedule&, std::uint8_t*);

    struct Keys;  // the system's prepared key; present only when ready

    int Prepare(const std::uint8_t* key, bool encrypt);

    std::unique_ptr<Keys> keys_;
    bool encrypt_ = true;
};

// Schedules prepared from now on use OpenSSL even where the processor has AES
// instructions (`on`), or go back to the choice above. For tests: both
// transforms must give the same bytes. Windows has one transform; there this
// changes nothing.
void UseLibraryAesOnly(bool on);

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

// The cipher library's words for its last failure on this thread, which it
// then forgets; "Failed" when it has none to tell.
std::string TakeCipherError();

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
