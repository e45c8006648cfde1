// CAST: ray casting in 32-bit fixed point for a free camera.
//
// x and y are in 2^-20 units, z in map columns of 2^-22 (so z >> 22 is the column and the
// duct's repetition is the 32-bit wrap); a ray's direction advances one world unit along
// cameraforward per step. Rays are walked outward from the duct axis' vanishing point so
// that each one starts from the step count where its neighbour, or the ray above it, left
// the duct, and the angle sector of the wall is found by stepping from the previous one.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "game/numbers.h"
#include "game/render/depthshade.h"
#include "game/render/render.h"
#include "game/state.h"
#include "game/world/world.h"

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

// Which side of sector edge e the point (xs, ys) lies on: positive above it, negative below.
// Exact: neither product reaches 2^30.
inline int32_t edgetest(int e, int32_t xs, int32_t ys) { return sintablefix[e] * xs - costablefix[e] * ys; }

// A walk longer than this goes to the point's angle instead.
constexpr int LONGWALK = 16;

// Around the circle the edge test is positive on one arc of edges and negative on the other,
// with at most one zero at each end: the tables' rounding moves a test by less than 0.71 of
// the point's radius in sixteenths, which can flip only an edge within 1/23000 radian of the
// point's angle or its opposite, and edges lie 1/163 radian apart. So both searches below end
// at the same edge from any start but the zero opposite the point (from which `sectorof`
// comes here), and from the point's angle they end there in a step or two. A search down
// stops at the last edge not above the point; a search up stops below the first edge not
// below it (the two differ only for a point on an edge).
int sectorfromangle(int32_t xs, int32_t ys, bool down) {
    int c = int(std::floor(std::atan2(double(ys), double(xs)) * (512 / PI))) & 1023;
    if (down) {
        if (edgetest(c, xs, ys) > 0) {
            while (edgetest(c, xs, ys) > 0) c = (c - 1) & 1023;
        } else {
            while (edgetest(c + 1, xs, ys) <= 0) c = (c + 1) & 1023;
        }
    } else {
        if (edgetest(c, xs, ys) < 0) {
            while (edgetest(c + 1, xs, ys) < 0) c = (c + 1) & 1023;
        } else {
            while (edgetest(c, xs, ys) >= 0) c = (c - 1) & 1023;
        }
    }
    return c;
}

// Finds the angle sector [c, c + 1) of the point (xs, ys), stepping from the sector given.
// Where the view sweeps many sectors a pixel (round the vanishing point) the step from one
// pixel's sector to the next can be hundreds long; after LONGWALK steps the search goes to
// the point's angle and ends where the walk would have.
inline int sectorof(int32_t xs, int32_t ys, int c) {
    const int32_t test = edgetest(c, xs, ys);
    if (test >= 0) {
        // The line of edge c passes through the axis, so the edge's test is zero on the far
        // side of the axis too, where the walk would stop at once, half a turn from the point.
        if (test == 0 && edgetest(c + 1, xs, ys) < 0) return sectorfromangle(xs, ys, true);
        for (int k = 0; edgetest(c, xs, ys) > 0; k++) {
            if (k == LONGWALK) return sectorfromangle(xs, ys, true);
            c = (c - 1) & 1023;
        }
    } else {
        for (int k = 0; edgetest(c + 1, xs, ys) < 0; k++) {
            if (k == LONGWALK) return sectorfromangle(xs, ys, false);
            c = (c + 1) & 1023;
        }
    }
    return c;
}

// What one point of a ray meets: its angle sector, the wall texel there, and whether the
// point lies inside the wall.
struct Probe {
    int sector;
    uint32_t texel;
    bool inside;
};

inline Probe probe(const Ray& q, int c) {
    const int32_t xs = int32_t(q.x) >> 16;
    const int32_t ys = int32_t(q.y) >> 16;
    c = sectorof(xs, ys, c);
    const uint32_t texel = ducttexture[c][q.z >> 22];
    return {c, texel, uint32_t(xs * xs) + uint32_t(ys * ys) < wallsq[texel >> 24]};
}

// Every point closer to the axis than the narrowest wall (128 units) is inside, whatever its
// sector and column: a march may pass over a stretch of such points at once. Both ends of
// the stretch lie within DEEP (the flooring to sixteenths moves a point by less than 2 of
// them), and since the disc is convex so does everything between. The sector found at the
// far end is the same from any starting sector once the point is SETTLED far enough out for
// the table's rounding not to matter, unless the point lies exactly on a sector's edge; such
// a march is not shortened.
constexpr int64_t DEEP = 2046LL << 16;
constexpr int64_t SETTLED = 1600LL << 16;

int64_t lateralsq(const Ray& q) {
    const int64_t x = int32_t(q.x), y = int32_t(q.y);
    return x * x + y * y;
}

Ray pointat(const Ray& dir, int n) {
    const uint32_t step = uint32_t(n);
    return {setup.origin.x + step * dir.x, setup.origin.y + step * dir.y, setup.origin.z + step * dir.z};
}

// The last step, from step n (which lies within DEEP) on, at which the ray is still within
// DEEP, at most MAXSTEPS.
int deepuntil(const Ray& dir, int n, const Ray& q) {
    const double x = int32_t(q.x), y = int32_t(q.y);
    const double dx = int32_t(dir.x), dy = int32_t(dir.y);
    const double a = dx * dx + dy * dy;
    if (a == 0) return MAXSTEPS;
    const double b = 2 * (x * dx + y * dy);
    const double c = x * x + y * y - double(DEEP) * double(DEEP);
    const double t = (-b + std::sqrt(std::max(b * b - 4 * a * c, 0.0))) / (2 * a);
    int last = int(std::min<double>(n + std::floor(t), MAXSTEPS));
    while (last > n && lateralsq(pointat(dir, last)) > DEEP * DEEP) last--;
    return last;
}

// Whether the sector found for q is the only one its search can find from any start.
bool settled(const Ray& q, int c) {
    const int32_t xs = int32_t(q.x) >> 16;
    const int32_t ys = int32_t(q.y) >> 16;
    return sintablefix[c] * xs < costablefix[c] * ys && sintablefix[c + 1] * xs > costablefix[c + 1] * ys;
}

// The forward march in packed form. A point's sixteenths (xs, ys) fit 16-bit lanes, and so
// do the fixed-point sines and cosines, so one multiply-add gives both edge tests of a sector,
// sin[c] * xs - cos[c] * ys and the same for c + 1 (exact: neither product reaches 2^30),
// and another the squared distance from the axis. Entry c: sin[c], -cos[c], sin[c+1], -cos[c+1].
int16_t sectoredges[1024][4];

void buildsectoredges() {
    for (int c = 0; c < 1024; c++) {
        sectoredges[c][0] = int16_t(sintablefix[c]);
        sectoredges[c][1] = int16_t(-costablefix[c]);
        sectoredges[c][2] = int16_t(sintablefix[c + 1]);
        sectoredges[c][3] = int16_t(-costablefix[c + 1]);
    }
}

// The edges of sector c twice over, for testing two points at once.
inline __m128i edgesof(int c) {
    const __m128i edges = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sectoredges[c]));
    return _mm_unpacklo_epi64(edges, edges);
}

inline __m128i packed(const Ray& r) { return _mm_setr_epi32(int(r.x), int(r.y), int(r.z), 0); }

inline uint32_t lane(__m128i v, int i) {
    return uint32_t(_mm_cvtsi128_si32(i == 0 ? v : i == 1 ? _mm_shuffle_epi32(v, 1) : _mm_shuffle_epi32(v, 2)));
}

inline Ray unpacked(__m128i v) { return {lane(v, 0), lane(v, 1), lane(v, 2)}; }

// Marches the ray from the carried step count n to the first step at which it has just left
// the duct; n and the sector c carry over to the next ray. Returns the wall texel of the last
// point tested. The search runs forward while inside, then backs up while outside, and ends
// one step beyond the first inside point it backs up to.
inline uint32_t march(const Ray& dir, int& n, int& c) {
    Ray q = pointat(dir, n);
    Probe p = probe(q, c);
    if (p.inside) {
        if (lateralsq(q) <= DEEP * DEEP) {
            const int last = deepuntil(dir, n, q);
            const Ray far = pointat(dir, last);
            if (last > n + 1 && lateralsq(far) >= SETTLED * SETTLED) {
                const Probe there = probe(far, p.sector);
                if (settled(far, there.sector)) {
                    n = last;
                    q = far;
                    p = there;
                }
            }
        }
        // Forward while inside: most steps stay in the sector and only read the wall there.
        int sector = p.sector;
        uint32_t texel = p.texel;
        const uint32_t* row = ducttexture[sector];
        __m128i edges = edgesof(sector);
        __m128i point = packed(q);
        const __m128i step = packed(dir);
        for (;;) {
            if (n + 2 <= MAXSTEPS) {
                // Two steps at once while both points stay in the sector: the edge tests of
                // both in one multiply-add (sign bits 1 and 0, then 3 and 2).
                const __m128i first = _mm_add_epi32(point, step);
                const __m128i second = _mm_add_epi32(first, step);
                const __m128i both = _mm_shuffle_epi32(
                    _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16)), _MM_SHUFFLE(2, 2, 0, 0));
                if (_mm_movemask_ps(_mm_castsi128_ps(_mm_madd_epi16(both, edges))) == 5) {
                    const __m128i squares = _mm_madd_epi16(both, both);
                    const uint32_t near = row[lane(first, 2) >> 22];
                    const uint32_t far = row[lane(second, 2) >> 22];
                    const bool nearinside = lane(squares, 0) < wallsq[near >> 24];
                    const bool farinside = lane(squares, 2) < wallsq[far >> 24];
                    if (nearinside && farinside) {
                        n += 2;
                        point = second;
                        texel = far;
                        continue;
                    }
                    // Left the duct at one of them, in the same sector: as below.
                    n += nearinside ? 2 : 1;
                    c = sector;
                    return nearinside ? near : texel;
                }
            }
            if (n >= MAXSTEPS) {
                c = sector;
                return texel;
            }
            n++;
            point = _mm_add_epi32(point, step);
            const __m128i sixteenths = _mm_srai_epi32(point, 16);
            const __m128i xy = _mm_shuffle_epi32(_mm_packs_epi32(sixteenths, sixteenths), 0);
            // Still in the sector when below its upper edge and not below its lower one:
            // sign bits 1 and 0 of the edge tests.
            int found = sector;
            if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_madd_epi16(xy, edges))) & 3) != 1) {
                found = sectorof(int32_t(lane(sixteenths, 0)), int32_t(lane(sixteenths, 1)), sector);
                row = ducttexture[found];
                edges = edgesof(found);
            }
            const uint32_t next = row[lane(point, 2) >> 22];
            if (lane(_mm_madd_epi16(xy, xy), 0) < wallsq[next >> 24]) {
                sector = found;
                texel = next;
                continue;
            }
            // Backing up would test the point before again; from the same sector that test
            // finds the same sector and the same inside wall, and the march ends here.
            if (found == sector) {
                c = sector;
                return texel;
            }
            q = unpacked(point);
            p = {found, next, false};
            break;
        }
    }
    // Back up while outside (n > 1 here whenever the march has stepped forward).
    while (n > 1) {
        n--;
        q = {q.x - dir.x, q.y - dir.y, q.z - dir.z};
        p = probe(q, p.sector);
        if (p.inside) {
            n++;
            break;
        }
    }
    c = p.sector;
    return p.texel;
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
    buildsectoredges();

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
