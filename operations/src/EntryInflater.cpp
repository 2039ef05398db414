// One ZIP entry unpacked: a stored entry copied with its CRC-32, a deflated
// one through the system's inflate library (RawInflate).
#include "operations/EntryInflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "RawInflate.h"

namespace operations {

EntryInflater::EntryInflater(bool deflated) {
    if (deflated)
        state_ = std::make_unique<detail::RawInflate>();
}

EntryInflater::~EntryInflater() = default;

bool EntryInflater::NeedsInput() const {
    if (finished_)
        return false;
    // A call that filled the output may hold more output without new input.
    return state_ ? state_->InputLeft() == 0 && !outputFull_ : storedLeft_ == 0;
}

void EntryInflater::SetInput(const unsigned char* data, std::size_t size) {
    if (state_) {
        state_->SetInput(data, size);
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
    const std::size_t inBefore = state_->InputLeft();
    const detail::RawInflate::Step step = state_->Run(out, capacity);
    if (!step.ok)
        return -1;
    outputFull_ = step.outputFull;
    totalOut_ += step.made;
    if (step.finished) {
        finished_ = true;
    } else if (step.made == 0 && inBefore > 0 && state_->InputLeft() == inBefore) {
        return -1;  // no progress on input it was given: never loop forever
    }
    // Output and input can run out in the same call; then more input comes
    // first (NeedsInput), and a call without input and without output is no
    // fault.
    return static_cast<long long>(step.made);
}

std::uint32_t EntryInflater::Crc() const {
    return state_ ? state_->Crc() : storedCrc_;
}

}  // namespace operations
