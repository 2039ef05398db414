#pragma once
// One raw deflate stream (zlib, level 6) made on several threads. The input is
// cut into blocks; each block is compressed on its own with the 32 KiB before
// it as preset dictionary and ends on a byte boundary (a sync flush), so the
// pieces written one after another form one ordinary deflate stream that any
// inflater reads. The output does not depend on the thread count.
#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace operations {

// Threads for compression: KORVANE_THREADS when it holds a number from 1 to
// 256, else the processor count (at least 1).
unsigned CompressionThreads();

class CParallelDeflater {
  public:
    // Takes finished compressed bytes in stream order; false stops the stream.
    using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;

    static constexpr std::size_t kBlockSize = 128 * 1024;
    static constexpr std::size_t kDictionarySize = 32 * 1024;
    static constexpr int kLevel = 6;

    // threads == 1 compresses on the calling thread and starts no other; so
    // does a stream that ends within its first block.
    CParallelDeflater(unsigned threads, Sink sink);
    ~CParallelDeflater();
    CParallelDeflater(const CParallelDeflater&) = delete;
    CParallelDeflater& operator=(const CParallelDeflater&) = delete;

    // Appends input. Blocks while too many blocks are in flight. False once the
    // sink or zlib has failed.
    bool Add(const unsigned char* data, std::size_t size);
    // Compresses what is left, writes the final block and waits for every
    // piece to reach the sink. False on any failure.
    bool Finish();

    std::uint32_t Crc() const { return crc_; }
    std::uint64_t TotalIn() const { return totalIn_; }

  private:
    struct Block {
        std::vector<unsigned char> input;
        std::vector<unsigned char> dictionary;
        std::vector<unsigned char> output;
        std::size_t length = 0;  // input bytes
        std::uint32_t crc = 0;
        bool done = false;
        bool failed = false;
    };

    // A zlib deflate state kept for many blocks.
    class Engine {
      public:
        Engine();
        ~Engine();
        Engine(const Engine&) = delete;
        Engine& operator=(const Engine&) = delete;
        bool Compress(Block& block);

      private:
        z_stream stream_{};
        // Room for one block's worst case, kept for every block: the block
        // itself keeps only the bytes produced.
        std::vector<unsigned char> scratch_;
        bool ready_ = false;
    };

    void StartWorkers();
    bool SubmitCurrent();
    // Writes finished blocks from the front, waiting while the window is
    // over its limits (no waiting when `drain` is false and the limits hold).
    bool WriteDoneBlocks(bool drain);
    bool OverLimits() const;
    bool WriteBlock(const Block& block);
    void WorkerLoop(std::stop_token stop);

    Sink sink_;
    const unsigned threads_;
    // Blocks not yet compressed hold their input; done blocks waiting for
    // an earlier one hold only their output. Two limits: one slow block then
    // stalls no worker, and memory stays small.
    const std::size_t maxUnfinished_;
    const std::size_t maxInFlight_;
    std::size_t unfinished_ = 0;  // guarded by mutex_
    std::vector<unsigned char> current_;
    std::vector<unsigned char> tail_;  // the last kDictionarySize input bytes submitted
    std::uint32_t crc_;
    std::uint64_t totalIn_ = 0;
    bool failed_ = false;
    bool finished_ = false;

    std::unique_ptr<Engine> inlineEngine_;  // compression on the calling thread

    // Blocks in stream order (owned by the calling thread); the workers take
    // them from queue_ and mark them done under mutex_.
    std::deque<std::shared_ptr<Block>> inFlight_;
    std::mutex mutex_;
    std::condition_variable_any workReady_;
    std::condition_variable blockDone_;
    std::deque<std::shared_ptr<Block>> queue_;
    std::vector<std::jthread> workers_;  // last member: joined first
};

}  // namespace operations
