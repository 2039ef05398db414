// Raw deflate through zlib: the system has no ISA-L build.
#include "RawInflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace operations::detail {

struct RawInflate::State {
    z_stream z{};
    bool ready = false;
    std::uint32_t crc = 0;

    State() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }  // raw deflate, as ZIP stores it
    ~State() {
        if (ready)
            inflateEnd(&z);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

namespace {

// zlib counts in uInt; larger pieces are taken in turns.
uInt Clamp(std::size_t size) {
    return static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
}

}  // namespace

RawInflate::RawInflate() : state_(std::make_unique<State>()) {}

RawInflate::~RawInflate() = default;

void RawInflate::SetInput(const unsigned char* data, std::size_t size) {
    state_->z.next_in = const_cast<unsigned char*>(data);
    state_->z.avail_in = Clamp(size);
}

std::size_t RawInflate::InputLeft() const {
    return state_->z.avail_in;
}

RawInflate::Step RawInflate::Run(unsigned char* out, std::size_t capacity) {
    Step step;
    if (!state_->ready)
        return step;
    z_stream& z = state_->z;
    z.next_out = out;
    z.avail_out = Clamp(capacity);
    const uInt given = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // A raw stream never asks for a dictionary; a buffer error is only "no
    // progress possible now", which the caller tells apart.
    step.ok = rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR;
    if (!step.ok)
        return step;
    step.made = given - z.avail_out;
    state_->crc = static_cast<std::uint32_t>(crc32(state_->crc, out, static_cast<uInt>(step.made)));
    step.outputFull = z.avail_out == 0;
    step.finished = rc == Z_STREAM_END;
    return step;
}

std::uint32_t RawInflate::Crc() const {
    return state_->crc;
}

}  // namespace operations::detail
