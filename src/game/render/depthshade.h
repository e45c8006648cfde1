// Darkening by distance: every byte b of a colour becomes
//   min(255, max(0, ((b * 256) * shadescale[k]) >> 16 + shadefog[k]))
// lane by lane (blue, green, red, top byte). k = 0 leaves the colour as it is; k = 2047
// turns it into the fog colour.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "game/world/world.h"

// Four 16-bit lanes at once: a multiply-high and a saturating pack.
inline uint32_t depthshade(uint32_t colour, int k) {
    __m128i lanes = _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_cvtsi32_si128(static_cast<int>(colour)));
    __m128i scale = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shadescale[k]));
    __m128i fog = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shadefog[k]));
    lanes = _mm_adds_epi16(_mm_mulhi_epu16(lanes, scale), fog);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
}

// The same, one byte at a time; the reference the packed form is tested against.
inline uint32_t depthshadeplain(uint32_t colour, int k) {
    uint32_t out = 0;
    for (int lane = 0; lane < 4; lane++) {
        uint32_t b = (colour >> (8 * lane)) & 255;
        int v = static_cast<int>(((b * 256) * shadescale[k][lane]) >> 16) + shadefog[k][lane];
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= static_cast<uint32_t>(v) << (8 * lane);
    }
    return out;
}
