// Conversions from floating point to integer. Every one in the game rounds to nearest with
// ties to even (the default rounding mode) unless it says truncate or floor.
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t nearest(double x) {
    return static_cast<int32_t>(std::lrint(x));
}

inline int32_t floorint(double x) {
    return static_cast<int32_t>(std::floor(x));
}
