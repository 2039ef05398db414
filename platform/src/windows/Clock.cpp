#include "platform/Clock.h"

#include <windows.h>

namespace platform {

namespace {
// FILETIME counts 100-nanosecond steps since 1601.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
}  // namespace

// The zone's rule for that date (summer time included), not today's offset.
// A time before 1601 cannot be told and gives all zeros.
LocalTime ToLocal(std::int64_t secondsSince1970) {
    if (secondsSince1970 < -kSecondsFrom1601To1970)
        return LocalTime{};
    const auto ticks =
        static_cast<std::uint64_t>((secondsSince1970 + kSecondsFrom1601To1970) * kTicksPerSecond);
    FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utcFile, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return LocalTime{};
    return LocalTime{local.wYear, local.wMonth,  local.wDay,
                     local.wHour, local.wMinute, local.wSecond};
}

LocalTime NowLocal() {
    return ToLocal(NowSeconds());
}

std::int64_t NowSeconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

std::uint64_t TickCountMs() {
    return GetTickCount64();
}

void SleepMs(unsigned ms) {
    Sleep(ms);
}

}  // namespace platform
