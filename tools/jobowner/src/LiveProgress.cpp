/*
 * Builds the single-line live progress display. StartItem resets the per-item state. Update clamps
 * the percentage, estimates bytes done from the item's size, and derives the rate and time left
 * from the time since the current phase began. It then appends the path, shortened from the left
 * to fit the terminal. FormatBytes, FormatDuration and FitColumns are the formatting helpers it
 * relies on.
 */
#include "jobowner/LiveProgress.h"

#include <algorithm>
#include <cstdio>

#include "jobowner/StatusText.h"

namespace jobowner {

std::string FormatBytes(std::uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    // Below 1024 the exact integer is shown.
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at TiB. Example: 1536 gives "1.5 KiB", while 3·2^30 gives "3.00 GiB", because GiB and
    // above under 10 get two decimals.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, value < 10.0 && unit >= 3 ? "%.2f %s" : "%.1f %s", value,
                  kUnits[unit]);
    return buf;
}

std::string FormatDuration(std::chrono::seconds duration) {
    // Negative durations show as 0:00. Example: 3725 s gives h=1, m=2, s=5, so "1:02:05".
    const long long total = std::max<long long>(0, duration.count());
    const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
    char buf[32];
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
    return buf;
}

namespace {
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
// Columns of a UTF-8 text, one per code point (good enough for a status line;
// wide characters at worst make the line a little shorter than the terminal).
int Columns(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += IsContinuation(c) ? 0 : 1;
    return n;
}
}  // namespace

std::string FitColumns(const std::string& text, int width) {
    if (Columns(text) <= width)
        return text;
    // With no room for any text, only dots are returned, and none at all for a negative width.
    if (width <= 3)
        return std::string(static_cast<std::size_t>(std::max(0, width)), '.');
    // Keep the last width - 3 code points.
    int keep = width - 3;
    std::size_t pos = text.size();
    // Each outer step moves back over one whole code point, so the cut never splits a UTF-8
    // sequence. Example: "abcdefgh" at width 6 keeps 3 and gives "...fgh".
    while (pos > 0 && keep > 0) {
        --pos;
        while (pos > 0 && IsContinuation(text[pos]))
            --pos;
        --keep;
    }
    return "..." + text.substr(pos);
}

void LiveProgress::StartItem(const std::string& path, std::optional<std::uint64_t> size,
                             Clock::time_point now) {
    path_ = PrintableText(path);
    size_ = size;
    phaseStart_ = now;
    // -1 lets the first percentage, even 0, never look like a step backwards.
    lastPercent_ = -1;
    active_ = true;
}

std::string LiveProgress::Update(int percent, Clock::time_point now, int width) {
    percent = std::clamp(percent, 0, 100);
    // Update without StartItem starts timing at the first update.
    if (!active_) {
        active_ = true;
        phaseStart_ = now;
    }
    // A falling percentage marks a new phase of the item, so the rate is measured afresh from
    // here.
    if (percent < lastPercent_)
        phaseStart_ = now;
    lastPercent_ = percent;

    char head[16];
    std::snprintf(head, sizeof head, "%3d%%", percent);
    std::string line = head;
    if (size_) {
        // Bytes done are inferred from the percentage and size, not counted.
        const auto done = static_cast<std::uint64_t>(static_cast<double>(*size_) * percent / 100.0);
        line += "  " + FormatBytes(done) + " / " + FormatBytes(*size_);
        const double seconds = std::chrono::duration<double>(now - phaseStart_).count();
        // Before 0.2 s, or with nothing done, the rate would be noisy or divide by zero, so
        // placeholders are shown.
        if (seconds >= 0.2 && done > 0) {
            const double rate = static_cast<double>(done) / seconds;
            line += "  " + FormatBytes(static_cast<std::uint64_t>(rate)) + "/s";
            const auto left =
                static_cast<long long>(static_cast<double>(*size_ - done) / rate + 0.5);
            line += "  " + FormatDuration(std::chrono::seconds(left)) + " left";
        } else {
            line += "  --/s  --:-- left";
        }
    }
    // Never the last column: a line that wraps could not be rewritten.
    const int room = width - 1 - Columns(line) - 2;
    if (room < 8)
        return line.substr(0, static_cast<std::size_t>(std::max(0, width - 1)));
    return line + "  " + FitColumns(path_, room);
}

}  // namespace jobowner
