#pragma once
// Unpacks one ZIP entry's stored bytes (deflate, or stored as they are) and
// keeps the CRC-32 and the size of what it produced. Deflate goes through
// ISA-L where the system has it (its inflate is several times zlib's), else
// through zlib.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace operations {

namespace detail {
class RawInflate;
}

class EntryInflater {
  public:
    explicit EntryInflater(bool deflated);
    ~EntryInflater();
    EntryInflater(const EntryInflater&) = delete;
    EntryInflater& operator=(const EntryInflater&) = delete;

    bool NeedsInput() const;
    // The bytes stay the caller's until NeedsInput() is true again.
    void SetInput(const unsigned char* data, std::size_t size);
    // The entry's stored bytes have all been given. False when a deflate
    // stream needs more (it was cut short).
    bool EndInput();
    // Unpacks into out; the bytes made, or -1 for a damaged stream.
    long long Inflate(unsigned char* out, std::size_t capacity);
    bool Finished() const { return finished_; }

    std::uint32_t Crc() const;
    std::uint64_t TotalOut() const { return totalOut_; }

  private:
    std::unique_ptr<detail::RawInflate> state_;  // null for a stored entry
    const unsigned char* storedNext_ = nullptr;
    std::size_t storedLeft_ = 0;
    std::uint32_t storedCrc_ = 0;
    std::uint64_t totalOut_ = 0;
    bool outputFull_ = false;
    bool finished_ = false;
};

}  // namespace operations
