// CAST: ray casting in 32-bit fixed point for a free camera.
//
// x and y are in 2^-20 units, z in map columns of 2^-22 (so z >> 22 is the column and the
// duct's repetition is the 32-bit wrap); a ray's direction advances one world unit along
// cameraforward per step. Rays are walked outward from the duct axis' vanishing point so
// that each one starts from the step count where its neighbour, or the ray above it, left
// the duct, and the angle sector of the wall is found by stepping from the previous one.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "game/numbers.h"
#include "game/render/depthshade.h"
#include "game/render/render.h"
#include "game/state.h"
#include "game/world.h"

std::vector<int32_t> rayhint;
int vanishingx;
int vanishingy;

namespace {

constexpr double PI = std::numbers::pi;
constexpr int MAXSTEPS = 2047;

// A value in fixed point, wrapped to 32 bits the way the duct's coordinates repeat.
uint32_t fixed(double v) { return uint32_t(std::llrint(v)); }

struct Ray {
    uint32_t x, y, z;
};

struct CastSetup {
    Ray origin;
    Ray right;    // per screen column
    Ray down;     // per screen row
    Ray forward;  // the centre ray
    int centrex, centrey;
    int32_t depthunit;
};

CastSetup setup;

// ductradiussq by the texel's alpha byte, which holds the same cell's radius - 128: one map
// read per step instead of two keeps the march in the cache.
constexpr auto wallsq = [] {
    std::array<uint32_t, 256> squares{};
    for (uint32_t alpha = 0; alpha < 256; alpha++) squares[alpha] = (alpha + 128) * (alpha + 128) * 256;
    return squares;
}();

Ray along(const Vec3& v, double scale) {
    return {fixed(v.x * scale), fixed(v.y * scale), fixed(v.z * scale * (16 / PI))};
}

// Finds the angle sector [c, c + 1) of the point (xs, ys), stepping from the sector given.
inline int sectorof(int32_t xs, int32_t ys, int c) {
    if (sintablefix[c] * xs >= costablefix[c] * ys) {
        while (sintablefix[c] * xs > costablefix[c] * ys) c = (c - 1) & 1023;
    } else {
        while (sintablefix[c + 1] * xs < costablefix[c + 1] * ys) c = (c + 1) & 1023;
    }
    return c;
}

// Marches the ray from the carried step count n to the first step at which it has just left
// the duct; n and the sector c carry over to the next ray. Returns the wall texel of the last
// point tested. The search runs forward while inside, then backs up while outside, and ends
// one step beyond the first inside point it backs up to.
inline uint32_t march(const Ray& dir, int& n, int& c) {
    const uint32_t step = uint32_t(n);
    Ray q = {setup.origin.x + step * dir.x, setup.origin.y + step * dir.y, setup.origin.z + step * dir.z};
    uint32_t texel;
    auto inside = [&]() {
        const int32_t xs = int32_t(q.x) >> 16;
        const int32_t ys = int32_t(q.y) >> 16;
        const uint32_t column = q.z >> 22;
        c = sectorof(xs, ys, c);
        texel = ducttexture[c][column];
        return uint32_t(xs * xs) + uint32_t(ys * ys) < wallsq[texel >> 24];
    };
    while (inside()) {
        if (n >= MAXSTEPS) return texel;
        n++;
        q = {q.x + dir.x, q.y + dir.y, q.z + dir.z};
    }
    while (n > 1) {
        n--;
        q = {q.x - dir.x, q.y - dir.y, q.z - dir.z};
        if (inside()) {
            n++;
            break;
        }
    }
    return texel;
}

// One row from column 'from' toward column 'to' (inclusive), in direction 'direction' (+1 or -1).
void casthalf(int y, int from, int to, int direction) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<char*>(frametarget.base) + intptr_t(y) * frametarget.pitch);
    const uint32_t rowy = uint32_t(y - setup.centrey);
    const uint32_t column = uint32_t(from - setup.centrex);
    Ray dir = {setup.forward.x + column * setup.right.x + rowy * setup.down.x,
               setup.forward.y + column * setup.right.y + rowy * setup.down.y,
               setup.forward.z + column * setup.right.z + rowy * setup.down.z};
    const uint32_t sign = uint32_t(direction);
    const Ray across = {sign * setup.right.x, sign * setup.right.y, sign * setup.right.z};
    rayhint[from] = 0;
    int n = 1;
    int c = 0;
    for (int x = from;; x += direction) {
        n = std::min(n, rayhint[x]);
        const uint32_t texel = march(dir, n, c);
        rayhint[x] = n;
        row[x] = depthshade(texel, n);
        *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(row + x) + depthoffset) = n * setup.depthunit;
        if (x == to) break;
        dir = {dir.x + across.x, dir.y + across.y, dir.z + across.z};
    }
}

void castrows(int from, int to, int direction) {
    std::fill(rayhint.begin(), rayhint.end(), 1);
    for (int y = from;; y += direction) {
        casthalf(y, 0, vanishingx, 1);
        casthalf(y, frametarget.width - 1, vanishingx, -1);
        if (y == to) break;
    }
}

}  // namespace

void rendercast() {
    const int width = frametarget.width;
    const int height = frametarget.height;
    if (width <= 0 || height <= 0) return;
    rayhint.resize(size_t(width));

    const double s = 1048576.0 / zoom;
    setup.centrex = nearest(screencentrex);
    setup.centrey = nearest(screencentrey);
    setup.origin = along(camerapos, 1048576.0);
    setup.right = along(cameraright, s);
    setup.down = along(cameradown, s);
    setup.forward = along(cameraforward, 1048576.0);
    setup.depthunit = nearest(s);

    // Where the duct's axis meets the horizon; far off screen when looking across the duct.
    const double forwardz = cameraforward.z;
    const double v = zoom < std::fabs(forwardz) * 32767 ? zoom / forwardz : 32767;
    vanishingx = std::clamp(nearest(cameraright.z * v + screencentrex), 0, width - 1);
    vanishingy = std::clamp(nearest(cameradown.z * v + screencentrey), 0, height - 1);

    castrows(0, vanishingy, 1);
    castrows(height - 1, vanishingy, -1);
}
