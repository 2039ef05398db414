// Inflate through zlib: the system has no ISA-L build.
#include "operations/EntryInflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace operations {

struct EntryInflater::Stream {
    z_stream z{};
    bool ready = false;
    std::uint32_t crc = 0;

    Stream() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }  // raw deflate, as ZIP stores it
    ~Stream() {
        if (ready)
            inflateEnd(&z);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

namespace {

// zlib counts in uInt; larger pieces are taken in turns.
uInt Clamp(std::size_t size) {
    return static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
}

}  // namespace

EntryInflater::EntryInflater(bool deflated) {
    if (deflated)
        state_ = std::make_unique<Stream>();
}

EntryInflater::~EntryInflater() = default;

bool EntryInflater::NeedsInput() const {
    if (finished_)
        return false;
    // A call that filled the output may hold more output without new input.
    return state_ ? state_->z.avail_in == 0 && !outputFull_ : storedLeft_ == 0;
}

void EntryInflater::SetInput(const unsigned char* data, std::size_t size) {
    if (state_) {
        state_->z.next_in = const_cast<unsigned char*>(data);
        state_->z.avail_in = Clamp(size);
    } else {
        storedNext_ = data;
        storedLeft_ = size;
    }
}

bool EntryInflater::EndInput() {
    if (state_)
        return finished_;
    finished_ = storedLeft_ == 0;
    return finished_;
}

long long EntryInflater::Inflate(unsigned char* out, std::size_t capacity) {
    if (finished_ || capacity == 0)
        return 0;
    if (!state_) {
        const std::size_t n = std::min(capacity, storedLeft_);
        std::memcpy(out, storedNext_, n);
        storedCrc_ = static_cast<std::uint32_t>(crc32(storedCrc_, out, static_cast<uInt>(n)));
        storedNext_ += n;
        storedLeft_ -= n;
        totalOut_ += n;
        return static_cast<long long>(n);
    }
    if (!state_->ready)
        return -1;
    z_stream& z = state_->z;
    const uInt inBefore = z.avail_in;
    z.next_out = out;
    z.avail_out = Clamp(capacity);
    const uInt outBefore = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // A raw stream never asks for a dictionary; a buffer error is only "no
    // progress possible now", told apart below.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return -1;
    const std::size_t made = outBefore - z.avail_out;
    state_->crc = static_cast<std::uint32_t>(crc32(state_->crc, out, static_cast<uInt>(made)));
    outputFull_ = z.avail_out == 0;
    totalOut_ += made;
    if (rc == Z_STREAM_END) {
        finished_ = true;
    } else if (made == 0 && inBefore > 0 && z.avail_in == inBefore) {
        return -1;  // no progress on input it was given: never loop forever
    }
    return static_cast<long long>(made);
}

std::uint32_t EntryInflater::Crc() const {
    return state_ ? state_->crc : storedCrc_;
}

}  // namespace operations
