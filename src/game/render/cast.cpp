// CAST: ray casting in 32-bit fixed point for a free camera.
//
// x and y are in 2^-20 units, z in map columns of 2^-22 (so z >> 22 is the column and the
// duct's repetition is the 32-bit wrap); a ray's direction advances one world unit along
// cameraforward per step. Rays are walked outward from the duct axis' vanishing point so
// that each one starts from the step count where its neighbour, or the ray above it, left
// the duct, and the angle sector of the wall is found by stepping from the previous one.
// The rows are shared among the worker pool's threads (see castrow) with the same pixels as
// on one thread.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include "game/numbers.h"
#include "game/render/depthshade.h"
#include "game/render/internals.h"
#include "game/state.h"
#include "game/world/world.h"
#include "shell/shell.h"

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
// one step beyond the first inside point it backs up to. Inlined where it is called, so that
// n and c stay in registers.
[[gnu::always_inline]] inline uint32_t march(const Ray& dir, int& n, int& c) {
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

// Rows on the worker pool. Each pixel's march starts from the step count where the pixel
// before it in its half row, or the pixel above it in the row before, left the duct, so the
// rows of a pass form a chain. The two passes are two independent chains: the top one from
// row 0 down to the row above the vanishing point's, the bottom one from the last row up to
// it (the top pass's own copy of that row would only be overwritten). Rows are handed out in
// order and a row follows the row before it like a wavefront: a pixel waits until the row
// before has published that it is past the same pixel. The two halves of a row meet at the
// vanishing column, where the left half takes what the row before's right half left there
// last; so a row walks its left half up to that column, its right half down to it, and only
// then the column itself for each half, and only that column waits for the whole row before.
// Every pixel thus starts from the same hints as on one thread, and the frame is the same on
// any number of threads.
//
// A chain's hints alternate between two rows of `rayhint`: a row writes its own while the
// row after it reads them, and the row before has read what it overwrites, being ahead of it.
// The one hint a row reads back from its own, at the vanishing column, it keeps aside: the
// row after next may already have written there (its first pixel, when that column is 0).
constexpr int PUBLISHEVERY = 32;  // pixels between two progress stores

struct Chain {
    int first;      // its first screen row
    int direction;  // +1 down, -1 up
    int count;      // rows
};

Chain chains[2];
// Per screen row: pixels done, release-stored. Each on a cache line of its own, so that a
// row's reports do not stall the rows beside it.
struct alignas(64) RowProgress {
    std::atomic<int> done;
};
std::unique_ptr<RowProgress[]> rowprogress;
int progressrows = 0;

struct RowWalk {
    int y;
    int previousrow;        // -1 for a chain's first row
    const int32_t* before;  // the previous row's hints (ones before the first row)
    int32_t* hints;         // this row's
    uint32_t* row;
    int seen;               // the previous row's progress as last read
    int done;               // this row's pixels done, in the order walked
    int32_t vanishinghint;  // what the left half left at the vanishing column
};

// A half row walked from column `from` toward the vanishing column: the ray of its next
// pixel and the step count and sector carried from pixel to pixel.
struct HalfRow {
    int from;
    int direction;  // +1 or -1
    Ray dir;
    Ray across;
    int n;
    int c;
};

HalfRow starthalf(int y, int from, int direction) {
    const uint32_t rowy = uint32_t(y - setup.centrey);
    const uint32_t column = uint32_t(from - setup.centrex);
    const uint32_t sign = uint32_t(direction);
    return {from,
            direction,
            {setup.forward.x + column * setup.right.x + rowy * setup.down.x,
             setup.forward.y + column * setup.right.y + rowy * setup.down.y,
             setup.forward.z + column * setup.right.z + rowy * setup.down.z},
            {sign * setup.right.x, sign * setup.right.y, sign * setup.right.z},
            1,
            0};
}

// Waits until the previous row has published at least `needed` pixels done: a short spin,
// since rows move at the same pace, then asleep, so that a row whose thread the system has
// preempted does not have the threads behind it spin out their time slices. The atomic wait
// sleeps on a futex on Linux; elsewhere (mingw's and the browser's standard libraries) it
// can miss a wake-up and leave the frame waiting for ever, so there the thread only gives
// up its time slice between looks.
constexpr int SPINS = 512;
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
constexpr bool SLEEPINGWAIT = true;
#else
constexpr bool SLEEPINGWAIT = false;
#endif

inline void waitforrow(RowWalk& w, int needed) {
    if (w.previousrow < 0) return;
    std::atomic<int>& progress = rowprogress[size_t(w.previousrow)].done;
    for (int spin = 0; w.seen < needed; spin++) {
        w.seen = progress.load(std::memory_order_acquire);
        if (w.seen >= needed) return;
        if (spin < SPINS)
            _mm_pause();
        else if (SLEEPINGWAIT)
            progress.wait(w.seen, std::memory_order_acquire);
        else
            std::this_thread::yield();
    }
}

inline void publish(const RowWalk& w) {
    rowprogress[size_t(w.y)].done.store(w.done, std::memory_order_release);
    if (SLEEPINGWAIT) rowprogress[size_t(w.y)].done.notify_all();
}

// The half's pixel at the vanishing column. The left half's waits for the whole row before,
// whose right half ends there; the right half's takes what the left half left there. Either
// is the half's first pixel, marching from step 0, when the vanishing column is at its end.
void castvanishing(RowWalk& w, HalfRow& h) {
    const int x = vanishingx;
    int32_t hint;
    if (x == h.from) {
        hint = 0;
    } else if (h.direction < 0) {
        hint = w.vanishinghint;
    } else {
        waitforrow(w, frametarget.width + 1);
        hint = w.before[x];
    }
    int n = std::min(h.n, hint);
    int c = h.c;
    const uint32_t texel = march(h.dir, n, c);
    // The next row reads every hint but those of the halves' first pixels, which march from
    // step 0, unless the last column is the vanishing column. These stay unwritten: two rows
    // of a chain may be at them at once.
    if (x != 0) w.hints[x] = n;
    w.vanishinghint = n;
    w.row[x] = depthshade(texel, n);
    *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(w.row + x) + depthoffset) = n * setup.depthunit;
    w.done++;
}

// `count` pixels of the half's body from column x on, none of them at the vanishing column:
// a tight loop over the march with its state in locals, which waits for the row before once
// per stretch between two progress reports. The direction is fixed per instance, and the
// loop keeps few values live, so that the march keeps its own in registers.
template <int STEP>
void castspan(RowWalk& w, HalfRow& h, int x, int count) {
    // The loop's values in locals: the frame's and the hints' stores could alias the records'
    // fields, which would then be read again for every pixel.
    const Ray across = h.across;
    const int32_t* const before = w.before;
    int32_t* const hints = w.hints;
    uint32_t* const row = w.row;
    Ray dir = h.dir;
    int n = h.n;
    int c = h.c;
    // One pixel from the hint given; its own hint is kept for the next row unless it is the
    // half's first pixel (at column 0 or the last one, which the next row does not read).
    const auto pixel = [&](int32_t hint, bool keep) __attribute__((always_inline)) {
        n = std::min(n, hint);
        const uint32_t texel = march(dir, n, c);
        if (keep) hints[x] = n;
        row[x] = depthshade(texel, n);
        *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(row + x) + depthoffset) = n * setup.depthunit;
        dir = {dir.x + across.x, dir.y + across.y, dir.z + across.z};
        x += STEP;
    };
    const int endx = x + STEP * count;
    while (x != endx) {
        const int stretch = std::min(STEP * (endx - x), PUBLISHEVERY - w.done % PUBLISHEVERY);
        waitforrow(w, w.done + stretch);
        const int stop = x + STEP * stretch;
        if (x == h.from) pixel(0, false);
        while (x != stop) pixel(before[x], true);
        w.done += stretch;
        if (w.done % PUBLISHEVERY == 0) publish(w);
    }
    h.dir = dir;
    h.n = n;
    h.c = c;
}

// A row job: the next row of one of the two chains, chosen so that each chain has as few
// threads in it as may be. Two threads then keep to a chain each and do not wait on each
// other at all; a chain's rows are handed out in order, so a row's predecessor is always
// being walked or done. On one thread the first chain's rows all come before the second's.
// Which thread takes which row changes no pixel.
std::atomic<int> nextrow[2];
std::atomic<int> rowsinflight[2];

void castrow(int) {
    int chain = rowsinflight[1].load(std::memory_order_relaxed) < rowsinflight[0].load(std::memory_order_relaxed);
    int position = nextrow[chain].fetch_add(1, std::memory_order_relaxed);
    if (position >= chains[chain].count) {
        // That chain is done: as many jobs as rows, so the other has this one.
        chain ^= 1;
        position = nextrow[chain].fetch_add(1, std::memory_order_relaxed);
    }
    rowsinflight[chain].fetch_add(1, std::memory_order_relaxed);
    const Chain& ch = chains[chain];
    const int width = frametarget.width;
    RowWalk w;
    w.y = ch.first + position * ch.direction;
    w.previousrow = position > 0 ? w.y - ch.direction : -1;
    w.before = rayhint.data() + (size_t(chain) * 2 + size_t((position + 1) & 1)) * size_t(width);
    w.hints = rayhint.data() + (size_t(chain) * 2 + size_t(position & 1)) * size_t(width);
    w.row = reinterpret_cast<uint32_t*>(static_cast<char*>(frametarget.base) + intptr_t(w.y) * frametarget.pitch);
    w.seen = 0;
    w.done = 0;
    w.vanishinghint = 0;
    HalfRow left = starthalf(w.y, 0, 1);
    HalfRow right = starthalf(w.y, width - 1, -1);
    castspan<1>(w, left, 0, vanishingx);
    castspan<-1>(w, right, width - 1, width - 1 - vanishingx);
    castvanishing(w, left);
    castvanishing(w, right);
    publish(w);
    rowsinflight[chain].fetch_sub(1, std::memory_order_relaxed);
}

void castrows(int height) {
    const size_t width = size_t(frametarget.width);
    // Two rows of hints for each chain; the one a chain's first row reads holds ones.
    rayhint.assign(4 * width, 1);
    if (height > progressrows) {
        rowprogress = std::make_unique<RowProgress[]>(size_t(height));
        progressrows = height;
    }
    for (int y = 0; y < height; y++) rowprogress[size_t(y)].done.store(0, std::memory_order_relaxed);
    chains[0] = {0, 1, vanishingy};
    chains[1] = {height - 1, -1, height - vanishingy};
    for (int chain = 0; chain < 2; chain++) {
        nextrow[chain].store(0, std::memory_order_relaxed);
        rowsinflight[chain].store(0, std::memory_order_relaxed);
    }
    parallelrun(castrow, 0, chains[0].count + chains[1].count, std::max(cpucount, 1));
}

}  // namespace

void rendercast() {
    const int width = frametarget.width;
    const int height = frametarget.height;
    if (width <= 0 || height <= 0) return;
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

    castrows(height);
}
