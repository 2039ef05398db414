// Raw deflate through ISA-L (its inflate is several times zlib's).
#include "RawInflate.h"

#include <isa-l/igzip_lib.h>

namespace operations::detail {

struct RawInflate::State : inflate_state {};

RawInflate::RawInflate() : state_(std::make_unique<State>()) {
    isal_inflate_init(state_.get());
    // The gzip CRC is the ZIP one.
    state_->crc_flag = ISAL_GZIP_NO_HDR;
}

RawInflate::~RawInflate() = default;

void RawInflate::SetInput(const unsigned char* data, std::size_t size) {
    state_->next_in = const_cast<unsigned char*>(data);
    state_->avail_in = static_cast<std::uint32_t>(size);
}

std::size_t RawInflate::InputLeft() const {
    return state_->avail_in;
}

RawInflate::Step RawInflate::Run(unsigned char* out, std::size_t capacity) {
    const auto given = static_cast<std::uint32_t>(capacity);
    state_->next_out = out;
    state_->avail_out = given;
    const int rc = isal_inflate(state_.get());
    // Only the three progress codes are good; a raw stream never asks for a
    // dictionary.
    Step step;
    step.ok = rc == ISAL_DECOMP_OK || rc == ISAL_END_INPUT || rc == ISAL_OUT_OVERFLOW;
    if (!step.ok)
        return step;
    step.made = given - state_->avail_out;
    step.outputFull = state_->avail_out == 0;
    step.finished = state_->block_state == ISAL_BLOCK_FINISH;
    return step;
}

std::uint32_t RawInflate::Crc() const {
    return state_->crc;
}

}  // namespace operations::detail
