#pragma once
// Where a container's file ends in its decrypted data area: just before the
// last end marker "KRVN" within the area's final 20 bytes (the marker and
// its zero fill to a whole block take 5 to 20 bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/Crypter.h"

namespace engine::detail {

constexpr std::size_t kMarkerWindow = 20;
constexpr std::size_t kMarkerSize = 4;

// The marker's offset in data[0, available), the decrypted tail; nullopt when
// none lies within its final kMarkerWindow bytes.
inline std::optional<std::size_t> FindEndMarker(const std::uint8_t* data, std::size_t available) {
    if (available < kMarkerSize)
        return std::nullopt;
    const std::size_t low = available - std::min(available, kMarkerWindow);
    for (std::size_t i = available - kMarkerSize + 1; i-- > low;) {
        if (std::memcmp(data + i, kEndMarker, kMarkerSize) == 0)
            return i;
    }
    return std::nullopt;
}

}  // namespace engine::detail
