// The colour steps of the generators: fixed-point moves and scales per byte lane, the
// relief lighting, and the softening pass.
#include <algorithm>
#include <cmath>

#include "game/numbers.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

// Each lane moves by weight * d / 32768, rounded down: from 100 toward 200 with weight 16384 gives
// 150. A negative weight moves away from the target, so the clamp keeps a lane from spilling into
// its neighbours.
uint32_t lerpchannels(uint32_t colour, uint32_t target, int32_t weight) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t c = (colour >> shift) & 255;
        const int32_t d = static_cast<int32_t>((target >> shift) & 255) - c;
        const int32_t lane = c + ((weight * 2 * d) >> 16);
        result |= static_cast<uint32_t>(std::clamp(lane, 0, 255)) << shift;
    }
    return result;
}

// Only the upper end is capped, so factor must not be negative.
uint32_t scalechannels(uint32_t colour, int32_t factor) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t c = (colour >> shift) & 255;
        const int64_t lane = (2 * c * factor) >> 16;
        result |= static_cast<uint32_t>(std::min<int64_t>(lane, 255)) << shift;
    }
    return result;
}

uint32_t reliefshade(uint32_t colour, float x, float y, float z) {
    // The normal is divided by this length, so x, y and z must not all be zero.
    const float length = std::sqrt(x * x + y * y + z * z);
    const double nx = x / length, ny = y / length, nz = z / length;
    // For a unit normal the factor stays between about 14450 and 51086; a flat surface (nz = 1)
    // gets 49152, which is 1.5 times the brightness.
    uint32_t c = scalechannels(colour, nearest(8192.0 * (2.0 * nz + ny) + 32768.0));
    c = lerpchannels(c, 0x00FF0000, nearest(1024.0 * (nx - ny)));
    c = lerpchannels(c, 0x000000FF, nearest(768.0 * (2.0 * nz - nx)));
    c = lerpchannels(c, 0x0000FF00, nearest(768.0 * (2.0 * ny - nz)));
    // The steps above also change the alpha lane, so the original byte is put back.
    return (c & 0x00FFFFFF) | (colour & 0xFF000000);
}

namespace {

// The pictures of the pass being run by the row jobs.
const uint32_t (*softensource)[MAPSIZE];
uint32_t (*softentarget)[MAPSIZE];

// Halves each of the three colour bytes, rounding down; the halves of two words add up
// without carries between the lanes.
constexpr uint32_t halves(uint32_t w) {
    // The mask drops the bit each lane shifts into the one below: 0x00FF01 becomes 0x007F00.
    return (w >> 1) & 0x007F7F7F;
}

void softenrow(int y) {
    const uint32_t* up = softensource[(y - 1) & (MAPSIZE - 1)];
    const uint32_t* row = softensource[y];
    const uint32_t* down = softensource[(y + 1) & (MAPSIZE - 1)];
    uint32_t* out = softentarget[y];
    for (int x = 0; x < MAPSIZE; x++) {
        const uint32_t centre = row[x];
        // Two halves sum to at most 254, so no lane carries; the rounding turns a flat 255 into
        // 254.
        const uint32_t across = halves(row[(x - 1) & (MAPSIZE - 1)]) + halves(row[(x + 1) & (MAPSIZE - 1)]);
        const uint32_t along = halves(up[x]) + halves(down[x]);
        const uint32_t average = halves(across) + halves(along);
        uint32_t result = centre & 0xFF000000;
        // No clamp is needed, as the result lies between a and c: a = 100 and c = 200 give 136.
        for (int shift = 0; shift < 24; shift += 8) {
            const int32_t a = (average >> shift) & 255;
            const int32_t c = (centre >> shift) & 255;
            // Pulled back toward the centre by 12000 / 32768.
            result |= static_cast<uint32_t>(a + (((c - a) * 2 * 12000) >> 16)) << shift;
        }
        out[x] = result;
    }
}

}  // namespace

// The two pictures must differ, since the row jobs read neighbouring pixels that must still hold
// their old values.
void softenpass(const uint32_t (*source)[MAPSIZE], uint32_t (*target)[MAPSIZE]) {
    softensource = source;
    softentarget = target;
    parallelrun(softenrow, 0, MAPSIZE, cpucount);
}

void softenpicture(uint32_t (*shaded)[MAPSIZE], uint32_t (*picture)[MAPSIZE]) {
    static_assert(SOFTENPASSES % 2 == 1, "an odd number of passes ends in the picture");
    // Passes 0, 2 and 4 write `picture`, 1 and 3 write `shaded`, which is left holding the fourth
    // result.
    for (int pass = 0; pass < SOFTENPASSES; pass++) {
        if (pass % 2 == 0) {
            softenpass(shaded, picture);
        } else {
            softenpass(picture, shaded);
        }
    }
}
