#pragma once
// Raw deflate (as ZIP stores it) through this system's inflate library, with
// the CRC-32 of the output kept as it goes: ISA-L where the system has it,
// else zlib (src/posix/, src/windows/). EntryInflater does the rest.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace operations::detail {

class RawInflate {
  public:
    RawInflate();
    ~RawInflate();
    RawInflate(const RawInflate&) = delete;
    RawInflate& operator=(const RawInflate&) = delete;

    // The bytes stay the caller's until InputLeft() is 0.
    void SetInput(const unsigned char* data, std::size_t size);
    std::size_t InputLeft() const;

    struct Step {
        bool ok = false;          // false: the stream is damaged
        std::size_t made = 0;     // bytes written to the output
        bool outputFull = false;  // the output was filled: more may follow without input
        bool finished = false;    // the stream's final block has ended
    };
    Step Run(unsigned char* out, std::size_t capacity);

    std::uint32_t Crc() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace operations::detail
