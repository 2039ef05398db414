#pragma once
// What every fuzz target shares: a private sandbox for the whole process, the
// crash guard moved out of the sanitizer's way, and folder snapshots for the
// "nothing written elsewhere" invariants.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

// Aborts (the fuzzer records the input) when an invariant does not hold.
[[noreturn]] void Fail(const char* what, const std::string& detail = std::string());
#define FUZZ_CHECK(cond, detail)         \
    do {                                 \
        if (!(cond))                     \
            ::fuzz::Fail(#cond, detail); \
    } while (0)

// Called once from LLVMFuzzerInitialize: a hermetic sandbox (program folder
// with KRVSETTINGS, registry, pipe and temporary folders, removed at exit),
// and the guard's signal handlers replaced by the sanitizer's again, so a
// fault inside a guarded routine is reported instead of turned into an
// ordinary failure.
void Setup();
const std::string& Root();

// A fresh empty folder under the sandbox, removed with everything in it by
// the destructor.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& Path() const { return path_; }
    std::string Child(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct Entry {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::string content;  // regular files only
    bool operator==(const Entry&) const = default;
};
// Every entry below `folder` (relative path -> identity, type, content),
// links not followed.
using Snapshot = std::map<std::string, Entry>;
Snapshot Take(const std::string& folder);
std::string Describe(const Snapshot& before, const Snapshot& after);

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string ReadBytes(const std::string& path);

// Reads little pieces off the front of the fuzzer's input.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return size_ ? (--size_, *data_++) : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }
    // Up to `limit` bytes of text, ended by a zero byte or the input.
    std::string Text(std::size_t limit);
    std::vector<std::uint8_t> Rest() {
        std::vector<std::uint8_t> v(data_, data_ + size_);
        data_ += size_;
        size_ = 0;
        return v;
    }
    std::size_t Left() const { return size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace fuzz
