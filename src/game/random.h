// The game's one pseudo-random sequence: the 15-bit linear congruential generator of the
// classic Windows C runtime, never seeded, so every run draws the same numbers. World
// generation and the game's random events share it, in a fixed order.
#pragma once

#include <cstdint>

// The generator's state; it starts at 1. Only tests put it back.
extern uint32_t randstate;

// The next number of the sequence, 0..32767.
inline int32_t rand15() {
    randstate = randstate * 214013u + 2531011u;
    return static_cast<int32_t>((randstate >> 16) & 0x7FFF);
}

// Two draws combined into 30 bits, the first draw being the high part.
inline int32_t rand30() {
    const int32_t high = rand15();
    return high * 32768 + rand15();
}
