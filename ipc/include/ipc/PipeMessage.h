#pragma once
// The fixed 5012-byte record exchanged on both pipes. Little-endian:
//   0 type u32 | 4 reserved[1000] | 1004 first i32 | 1008 second i32 |
//   1012 text[2000] UTF-16LE, <= 999 units + zero | 3012 reserved[2000]
// The record keeps its raw bytes, so a received record is answered unchanged
// apart from the fields the answer sets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ipc {

inline constexpr std::size_t kPipeMessageSize = 5012;

inline constexpr std::size_t kTypeOffset = 0;
inline constexpr std::size_t kReserved1Offset = 4;
inline constexpr std::size_t kReserved1Size = 1000;
inline constexpr std::size_t kFirstNumberOffset = 1004;
inline constexpr std::size_t kSecondNumberOffset = 1008;
inline constexpr std::size_t kTextOffset = 1012;
inline constexpr std::size_t kTextFieldSize = 2000;
inline constexpr std::size_t kReserved2Offset = 3012;
inline constexpr std::size_t kReserved2Size = 2000;
// Code units of text a record holds, not counting the terminating zero.
inline constexpr std::size_t kMaxTextUnits = 999;

// Message types.
inline constexpr std::uint32_t kMessageOpenPath = 1052;
inline constexpr std::uint32_t kMessageStatus = 1053;
inline constexpr std::uint32_t kMessageStop = 1054;
inline constexpr std::uint32_t kMessagePause = 1055;
inline constexpr std::uint32_t kMessageResume = 1056;

// Pipe names as the suite knows them; the transport maps them to DIR/{GUID}.
inline constexpr const char* kRequestPipeName = "\\\\.\\pipe\\{1C4DBDF653384A6C8F3901BB8158B295}";
inline constexpr const char* kStatusPipeName = "\\\\.\\pipe\\{AE5DBA0235A843e2B9F07E186AC12018}";

class PipeMessage {
  public:
    using Bytes = std::array<std::uint8_t, kPipeMessageSize>;

    // All 5012 bytes zero.
    PipeMessage() { bytes_.fill(0); }
    PipeMessage(std::uint32_t type, std::int32_t firstNumber, std::int32_t secondNumber);

    static PipeMessage FromBytes(const std::uint8_t* data) {
        PipeMessage m;
        for (std::size_t i = 0; i < kPipeMessageSize; ++i)
            m.bytes_[i] = data[i];
        return m;
    }
    const Bytes& ToBytes() const { return bytes_; }
    const std::uint8_t* Data() const { return bytes_.data(); }
    std::uint8_t* Data() { return bytes_.data(); }

    std::uint32_t Type() const { return ReadU32(kTypeOffset); }
    void SetType(std::uint32_t type) { WriteU32(kTypeOffset, type); }
    std::int32_t FirstNumber() const {
        return static_cast<std::int32_t>(ReadU32(kFirstNumberOffset));
    }
    void SetFirstNumber(std::int32_t value) {
        WriteU32(kFirstNumberOffset, static_cast<std::uint32_t>(value));
    }
    std::int32_t SecondNumber() const {
        return static_cast<std::int32_t>(ReadU32(kSecondNumberOffset));
    }
    void SetSecondNumber(std::int32_t value) {
        WriteU32(kSecondNumberOffset, static_cast<std::uint32_t>(value));
    }

    // The text up to its first zero unit (at most the whole field), as UTF-8.
    std::string Text() const;
    // Refuses (false, record unchanged) a text over 999 UTF-16 units or one
    // holding a zero character: a cut path would name another file. The whole
    // field is rewritten, so no trace of an earlier text remains.
    bool SetText(std::string_view utf8);

  private:
    std::uint32_t ReadU32(std::size_t offset) const;
    void WriteU32(std::size_t offset, std::uint32_t value);

    Bytes bytes_;
};

}  // namespace ipc
