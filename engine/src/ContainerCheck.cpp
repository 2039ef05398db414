/*
 * Reads the format version from its fixed offset, turns versions and stored-name rules into text,
 * and gives random access to a container's decrypted data area. PlainDataArea decrypts on demand a
 * window of up to kWindowBlocks blocks. It seeds CBC from the ciphertext block before the window,
 * or from the header's last block for block 0. ReadAt copies across windows and refills whenever
 * an offset falls outside the current one. FileSize reads the last two blocks to find the end
 * marker.
 */
#include "engine/ContainerCheck.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "DataAreaEnd.h"

namespace engine {

namespace {

// A reader's small steps (a ZIP directory is read a field at a time) are
// served from one decrypted window of this many blocks.
constexpr std::uint64_t kWindowBlocks = 256;

}  // namespace

std::string StoredNameRuleText(StoredNameRule rule) {
    switch (rule) {
        case StoredNameRule::Accepted:
            return {};
        case StoredNameRule::TooLong:
            return "The stored name has no end within its 520 units";
        case StoredNameRule::NotExact:
            return "The stored name is not valid text: it would be restored under another name";
        case StoredNameRule::LeavesFolder:
            return "The stored name would place the file outside the container's folder";
        case StoredNameRule::NoRestoredName:
            return "The stored name leaves no name to restore once \".tmp\" is taken off";
        case StoredNameRule::NotPlainName:
            return "The stored name is a device name, or ends in a dot or blank that the system "
                   "would drop";
        case StoredNameRule::Hidden:
            return "The stored name would restore a hidden file, and the container is neither "
                   "hidden nor named for that file";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// Reads four little-endian bytes and returns nullopt when the seek fails or the read is short;
// bytes 01 00 02 00 give 0x00020001.
std::optional<FormatVersion> ReadContainerVersion(platform::File& container) {
    std::array<std::uint8_t, 4> bytes{};
    if (!container.Seek(kVersionFileOffset) ||
        container.Read(bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()))
        return std::nullopt;
    return static_cast<FormatVersion>(bytes[0]) | (static_cast<FormatVersion>(bytes[1]) << 8) |
           (static_cast<FormatVersion>(bytes[2]) << 16) |
           (static_cast<FormatVersion>(bytes[3]) << 24);
}

// Prints the high 16 bits, a dot, then the low 16 bits, so 0x00020001 gives "2.1"; the longest
// text, "65535.65535", fits the 16 bytes with its terminator.
std::string FormatVersionText(FormatVersion version) {
    char text[16];
    std::snprintf(text, sizeof text, "%hu.%hu", static_cast<unsigned short>(version >> 16),
                  static_cast<unsigned short>(version & 0xFFFF));
    return text;
}

PlainDataArea::PlainDataArea(platform::File& container, const AesSchedule& schedule,
                             const AesBlock& headerChain, std::uint64_t dataSize)
    : container_(container), schedule_(schedule), headerChain_(headerChain), dataSize_(dataSize) {}

bool PlainDataArea::Decrypt(std::uint64_t firstBlock, std::uint64_t blocks) {
    // The chaining value of block k is the ciphertext of block k - 1; block
    // 0's is the header's last block, which lies before the header's plain
    // bytes, not right before the data area.
    AesBlock chain = headerChain_;
    // For firstBlock 3 the read starts one block early, at kDataOffset + 32, so block 2's
    // ciphertext arrives with the window.
    std::uint64_t from = kDataOffset + firstBlock * kAesBlockSize;
    const std::uint64_t chainBytes = firstBlock == 0 ? 0 : kAesBlockSize;
    from -= chainBytes;
    const std::size_t bytes = static_cast<std::size_t>(chainBytes + blocks * kAesBlockSize);
    window_.resize(bytes);
    const long long got = container_.Seek(from) ? container_.Read(window_.data(), bytes) : -1;
    if (got != static_cast<long long>(bytes)) {
        // On a short read the window is emptied, so the next ReadAt decrypts again instead of
        // serving stale bytes.
        readError_ = container_.LastError() ? container_.LastError()
                                            : platform::SystemError::Of(platform::ErrorKind::Io);
        windowBlocks_ = 0;
        return false;
    }
    if (chainBytes != 0) {
        std::memcpy(chain.data(), window_.data(), kAesBlockSize);
        // Drops the chaining block so that window_ begins at firstBlock.
        window_.erase(window_.begin(), window_.begin() + kAesBlockSize);
    }
    CbcDecrypt(window_.data(), static_cast<std::uint32_t>(blocks), schedule_, chain.data());
    windowFirst_ = firstBlock;
    windowBlocks_ = blocks;
    return true;
}

bool PlainDataArea::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    // Uses a subtraction so that offset + size cannot overflow; a range ending exactly at
    // dataSize_ is accepted.
    if (offset > dataSize_ || size > dataSize_ - offset)
        return false;
    const std::uint64_t totalBlocks = dataSize_ / kAesBlockSize;
    while (size > 0) {
        const std::uint64_t block = offset / kAesBlockSize;
        if (block < windowFirst_ || block >= windowFirst_ + windowBlocks_) {
            // Keeps the window from running past the area: with 300 blocks, a miss at block 280
            // decrypts only 20.
            if (!Decrypt(block, std::min(kWindowBlocks, totalBlocks - block)))
                return false;
        }
        // take stops at the window's end, so a read that spans windows loops and refills.
        const std::uint64_t at = offset - windowFirst_ * kAesBlockSize;
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>(size, windowBlocks_ * kAesBlockSize - at));
        std::memcpy(out, window_.data() + at, take);
        out += take;
        offset += take;
        size -= take;
    }
    return true;
}

std::optional<std::uint64_t> PlainDataArea::FileSize() {
    if (fileSize_)
        return *fileSize_;
    // The final two blocks hold the marker's whole window.
    std::array<std::uint8_t, 2 * kAesBlockSize> tail{};
    // With dataSize_ 48 the tail is bytes 16 to 47, so an end found at 10 gives a file size of 26.
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(tail.size(), dataSize_));
    if (!ReadAt(dataSize_ - length, tail.data(), length))
        return std::nullopt;  // not kept: a read error says nothing of the marker
    const std::optional<std::size_t> end = detail::FindEndMarker(tail.data(), length);
    fileSize_ = end ? std::optional<std::uint64_t>(dataSize_ - length + *end) : std::nullopt;
    return *fileSize_;
}

}  // namespace engine
