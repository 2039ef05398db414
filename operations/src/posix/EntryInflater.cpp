// Inflate through ISA-L.
#include "operations/EntryInflater.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace operations {

struct EntryInflater::Stream : inflate_state {};

EntryInflater::EntryInflater(bool deflated) {
    if (deflated) {
        state_ = std::make_unique<Stream>();
        isal_inflate_init(state_.get());
        // Raw deflate, with the CRC-32 of the output kept as it goes (the
        // gzip CRC is the ZIP one).
        state_->crc_flag = ISAL_GZIP_NO_HDR;
    }
}

EntryInflater::~EntryInflater() = default;

bool EntryInflater::NeedsInput() const {
    if (finished_)
        return false;
    // A call that filled the output may hold more output without new input.
    return state_ ? state_->avail_in == 0 && !outputFull_ : storedLeft_ == 0;
}

void EntryInflater::SetInput(const unsigned char* data, std::size_t size) {
    if (state_) {
        state_->next_in = const_cast<unsigned char*>(data);
        state_->avail_in = static_cast<std::uint32_t>(size);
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
    const std::uint32_t inBefore = state_->avail_in;
    state_->next_out = out;
    state_->avail_out = static_cast<std::uint32_t>(capacity);
    const int rc = isal_inflate(state_.get());
    // Only the three progress codes are good; a raw stream never asks for a
    // dictionary.
    if (rc != ISAL_DECOMP_OK && rc != ISAL_END_INPUT && rc != ISAL_OUT_OVERFLOW)
        return -1;
    const std::size_t made = capacity - state_->avail_out;
    outputFull_ = state_->avail_out == 0;
    totalOut_ += made;
    if (state_->block_state == ISAL_BLOCK_FINISH) {
        finished_ = true;
    } else if (made == 0 && inBefore > 0 && state_->avail_in == inBefore) {
        return -1;  // no progress on input it was given: never loop forever
    }
    // Output and input can run out in the same call; then more input comes
    // first (NeedsInput), and a call without input and without output is no
    // fault.
    return static_cast<long long>(made);
}

std::uint32_t EntryInflater::Crc() const {
    return state_ ? state_->crc : storedCrc_;
}

}  // namespace operations
