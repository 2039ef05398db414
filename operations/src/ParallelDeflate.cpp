#include "operations/ParallelDeflate.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/Env.h"
#include "platform/Process.h"

namespace operations {

namespace {

// A final, empty block with fixed codes: it closes a stream whose blocks all
// end in a sync flush.
constexpr unsigned char kFinalBlock[] = {0x03, 0x00};

}  // namespace

unsigned CompressionThreads() {
    const std::string text = platform::GetEnv("KORVANE_THREADS");
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 256)
        return value;
    return std::max(1u, std::thread::hardware_concurrency());
}

CParallelDeflater::Engine::Engine() {
    ready_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

CParallelDeflater::Engine::~Engine() {
    if (ready_)
        deflateEnd(&stream_);
}

bool CParallelDeflater::Engine::Compress(Block& block) {
    if (!ready_ || deflateReset(&stream_) != Z_OK)
        return false;
    if (!block.dictionary.empty() &&
        deflateSetDictionary(&stream_, block.dictionary.data(),
                             static_cast<uInt>(block.dictionary.size())) != Z_OK) {
        return false;
    }
    // A sync flush adds an empty stored block (5 bytes) beyond the bound.
    const std::size_t bound = deflateBound(&stream_, static_cast<uLong>(block.input.size())) + 16;
    if (scratch_.size() < bound)
        scratch_.resize(bound);
    stream_.next_in = block.input.data();
    stream_.avail_in = static_cast<uInt>(block.input.size());
    std::size_t produced = 0;
    for (;;) {
        stream_.next_out = scratch_.data() + produced;
        stream_.avail_out = static_cast<uInt>(scratch_.size() - produced);
        int rc = deflate(&stream_, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;
        produced = scratch_.size() - stream_.avail_out;
        // Done once the flush fitted: input used up and room left over.
        if (stream_.avail_in == 0 && stream_.avail_out > 0)
            break;
        scratch_.resize(scratch_.size() * 2);
    }
    block.output.assign(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(produced));
    block.crc = static_cast<std::uint32_t>(
        crc32(0L, block.input.data(), static_cast<uInt>(block.input.size())));
    // The input is needed no longer; free it before the block waits its turn.
    std::vector<unsigned char>().swap(block.input);
    std::vector<unsigned char>().swap(block.dictionary);
    return true;
}

CParallelDeflater::CParallelDeflater(unsigned threads, Sink sink)
    : sink_(std::move(sink)),
      threads_(std::max(1u, threads)),
      maxUnfinished_(2 * static_cast<std::size_t>(threads_)),
      maxInFlight_(4 * static_cast<std::size_t>(threads_)),
      crc_(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0))) {
    current_.reserve(kBlockSize);
}

void CParallelDeflater::StartWorkers() {
    workers_.reserve(threads_);
    for (unsigned i = 0; i < threads_; ++i)
        workers_.emplace_back([this](std::stop_token stop) { WorkerLoop(stop); });
}

CParallelDeflater::~CParallelDeflater() {
    for (auto& worker : workers_)
        worker.request_stop();
    workReady_.notify_all();
    if (workers_.empty())
        return;
    workers_.clear();  // joins
    // Each worker's allocator arena keeps its zlib state and buffers after
    // the thread ends; hand those pages back before the job's next step
    // allocates its own, so a job's peak is one step's, not their sum.
    platform::ReleaseFreeMemory();
}

void CParallelDeflater::WorkerLoop(std::stop_token stop) {
    Engine engine;
    for (;;) {
        std::shared_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            if (!workReady_.wait(lock, stop, [this] { return !queue_.empty(); }))
                return;
            block = std::move(queue_.front());
            queue_.pop_front();
        }
        const bool ok = engine.Compress(*block);
        {
            std::lock_guard lock(mutex_);
            block->failed = !ok;
            block->done = true;
            --unfinished_;
        }
        blockDone_.notify_all();
    }
}

bool CParallelDeflater::Add(const unsigned char* data, std::size_t size) {
    if (failed_ || finished_)
        return false;
    while (size > 0) {
        const std::size_t take = std::min(size, kBlockSize - current_.size());
        current_.insert(current_.end(), data, data + take);
        data += take;
        size -= take;
        if (current_.size() == kBlockSize && !SubmitCurrent())
            return false;
    }
    return true;
}

bool CParallelDeflater::SubmitCurrent() {
    auto block = std::make_shared<Block>();
    block->dictionary = tail_;
    // The next block's dictionary: the last 32 KiB of everything so far.
    if (current_.size() >= kDictionarySize) {
        tail_.assign(current_.end() - kDictionarySize, current_.end());
    } else {
        tail_.insert(tail_.end(), current_.begin(), current_.end());
        if (tail_.size() > kDictionarySize)
            tail_.erase(tail_.begin(), tail_.end() - kDictionarySize);
    }
    totalIn_ += current_.size();
    block->length = current_.size();
    block->input = std::move(current_);
    current_ = {};
    current_.reserve(kBlockSize);

    // A file that fits one block (most files of a folder job) is compressed
    // on the calling thread: no threads are started for it.
    if (threads_ == 1 || (workers_.empty() && finished_)) {
        if (!inlineEngine_)
            inlineEngine_ = std::make_unique<Engine>();
        block->done = true;
        block->failed = !inlineEngine_->Compress(*block);
        inFlight_.push_back(std::move(block));
    } else {
        if (workers_.empty())
            StartWorkers();
        {
            std::lock_guard lock(mutex_);
            ++unfinished_;
            inFlight_.push_back(block);
            queue_.push_back(std::move(block));
        }
        workReady_.notify_one();
    }
    return WriteDoneBlocks(false);
}

bool CParallelDeflater::OverLimits() const {
    return inFlight_.size() >= maxInFlight_ || unfinished_ >= maxUnfinished_;
}

bool CParallelDeflater::WriteDoneBlocks(bool drain) {
    while (!inFlight_.empty()) {
        std::shared_ptr<Block> front = inFlight_.front();
        {
            std::unique_lock lock(mutex_);
            if (!front->done) {
                if (!drain && !OverLimits())
                    break;
                // Any block's end may bring the window back under its limits.
                blockDone_.wait(lock, [&] { return front->done || (!drain && !OverLimits()); });
                if (!front->done)
                    break;
            }
        }
        inFlight_.pop_front();
        if (front->failed || !WriteBlock(*front)) {
            failed_ = true;
            return false;
        }
    }
    return true;
}

bool CParallelDeflater::WriteBlock(const Block& block) {
    // Stream order: the combined CRC follows the blocks as they are written.
    crc_ = static_cast<std::uint32_t>(
        crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.length)));
    return block.output.empty() || sink_(block.output.data(), block.output.size());
}

bool CParallelDeflater::Finish() {
    if (failed_ || finished_)
        return false;
    finished_ = true;
    if (!current_.empty() && !SubmitCurrent())
        return false;
    if (!WriteDoneBlocks(true))
        return false;
    if (!sink_(kFinalBlock, sizeof kFinalBlock)) {
        failed_ = true;
        return false;
    }
    return true;
}

}  // namespace operations
