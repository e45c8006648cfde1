// Gradient noise over a 256-periodic lattice, hashed through one shuffled permutation.
#include <algorithm>

#include "game/numbers.h"
#include "game/random.h"
#include "game/world/worldgen.h"

// The second copy of the permutation saves wrapping the index: a hashed value plus a cell index
// plus 1 reaches at most 255 + 255 + 1 = 511.
int32_t noiseperm[512];

void initnoise() {
    for (int32_t i = 0; i < 256; i++) noiseperm[i] = i;
    for (int32_t i = 255; i >= 1; i--) {
        // Scales a 15-bit draw to 0..i, so entry i swaps with itself or a lower one: at i = 255 a
        // draw of 16384 gives 128.
        const int32_t j = (rand15() * (i + 1)) >> 15;
        std::swap(noiseperm[i], noiseperm[j]);
    }
    std::copy(noiseperm, noiseperm + 256, noiseperm + 256);
}

// The cell is t - 0.5 rounded with ties to even: floor(t), except at odd integers, which
// land at the top of the cell below with a fraction of 1 (the same noise value).
NoiseCell noisecell(double t) {
    // t = 3 gives 2.5, hence cell 2 and fraction 1; t = 2 gives 1.5, hence cell 2 and fraction 0.
    const int32_t cell = nearest(t - 0.5);
    return {cell, static_cast<float>(t - cell)};
}

namespace {

struct Gradient {
    float x, y, z;
};

// Twelve edge directions, four of them repeated so that a mask of 15 can select one without a
// division.
constexpr Gradient gradients[16] = {
    {1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
    {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1},
    {1, 1, 0},  {-1, 1, 0},  {0, 1, -1}, {0, -1, -1},
};

float corner2d(int32_t selector, float x, float y) {
    const Gradient& g = gradients[selector & 15];
    return g.x * x + g.y * y;
}

float corner3d(int32_t selector, float x, float y, float z) {
    const Gradient& g = gradients[selector & 15];
    return g.x * x + g.y * y + g.z * z;
}

// The slope is 0 at f = 0 and f = 1, so neighbouring cells join without a crease.
float fade(float f) {
    return f * f * (3.0f - 2.0f * f);
}

float lerp(float a, float b, float s) {
    return a + (b - a) * s;
}

}  // namespace

double noise2d(double x, double y) {
    const auto [cx, fx] = noisecell(x);
    const auto [cy, fy] = noisecell(y);
    const int32_t* perm = noiseperm;
    // The mask also wraps negative cells: -1 becomes 255.
    const int32_t a = perm[cx & 255] + (cy & 255);
    const int32_t b = perm[(cx & 255) + 1] + (cy & 255);
    const float sx = fade(fx);
    // Each gradient is dotted with the offset from its own corner, hence fx - 1 on the far side.
    const float y0 = lerp(corner2d(perm[perm[a]], fx, fy), corner2d(perm[perm[b]], fx - 1, fy), sx);
    const float y1 =
        lerp(corner2d(perm[perm[a + 1]], fx, fy - 1), corner2d(perm[perm[b + 1]], fx - 1, fy - 1), sx);
    return lerp(y0, y1, fade(fy));
}

double noise3d(double x, double y, double z) {
    const auto [cx, fx] = noisecell(x);
    const auto [cy, fy] = noisecell(y);
    const auto [cz, fz] = noisecell(z);
    const int32_t* perm = noiseperm;
    const int32_t lz = cz & 255;
    const int32_t a = perm[cx & 255] + (cy & 255);
    const int32_t b = perm[(cx & 255) + 1] + (cy & 255);
    // z enters the hash last, so the eight corners share these four sums and the two layers differ
    // only by k.
    const int32_t aa = perm[a] + lz, ab = perm[a + 1] + lz;
    const int32_t ba = perm[b] + lz, bb = perm[b + 1] + lz;
    const float sx = fade(fx), sy = fade(fy);
    float layer[2];
    for (int k = 0; k < 2; k++) {
        const float fzk = fz - k;
        const float y0 = lerp(corner3d(perm[aa + k], fx, fy, fzk), corner3d(perm[ba + k], fx - 1, fy, fzk), sx);
        const float y1 =
            lerp(corner3d(perm[ab + k], fx, fy - 1, fzk), corner3d(perm[bb + k], fx - 1, fy - 1, fzk), sx);
        layer[k] = lerp(y0, y1, sy);
    }
    return lerp(layer[0], layer[1], fade(fz));
}
