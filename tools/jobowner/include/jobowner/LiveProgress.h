#pragma once
// The live progress line korvane-job shows on a terminal: one line per item,
// rewritten in place as the percentages arrive ("42%  26.9 MiB / 64.0 MiB
// 8.4 MiB/s  0:04 left  /home/u/big.iso").
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace jobowner {

// "0 B", "512 B", "1.5 KiB", "64.0 MiB", "2.00 GiB".
std::string FormatBytes(std::uint64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(std::chrono::seconds duration);
// Cuts `text` to at most `width` columns (UTF-8 aware), keeping its end (the
// file name) and putting "..." in front of what is left.
std::string FitColumns(const std::string& text, int width);

class LiveProgress {
  public:
    using Clock = std::chrono::steady_clock;

    // A new item; `size` is its size in bytes when known.
    void StartItem(const std::string& path, std::optional<std::uint64_t> size,
                   Clock::time_point now);
    // A percentage of the current item; gives the line to show (at most
    // `width` columns, no line end). A percentage lower than the last one
    // starts a new phase of the item (the archive, then the cipher), and the
    // rate is measured again from there.
    std::string Update(int percent, Clock::time_point now, int width);
    void EndItem() { active_ = false; }
    bool Active() const { return active_; }

  private:
    std::string path_;
    std::optional<std::uint64_t> size_;
    Clock::time_point phaseStart_{};
    int lastPercent_ = -1;
    bool active_ = false;
};

}  // namespace jobowner
