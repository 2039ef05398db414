#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct LocalTime {
    int year = 0;   // four digits
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
};

LocalTime NowLocal();
LocalTime ToLocal(std::int64_t secondsSince1970);
// Seconds since 1970.
std::int64_t NowSeconds();
// Monotonic milliseconds (the tick count).
std::uint64_t TickCountMs();
void SleepMs(unsigned ms);

}  // namespace platform
