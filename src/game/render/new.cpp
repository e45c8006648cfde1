// NEW: FAST's per-angle wall with the camera free to move across the duct.
//
// The camera looks along +z with only its roll kept, as in FAST, but keeps its position.
// Seen from a point off the axis, slice k of the wall is the ring FAST would draw, moved on
// the screen by the camera's offset scaled to that slice (slicexoffset, sliceyoffset). So the
// wall is first sorted by duct angle and screen radius into span lists, one record per slice
// that covers a radius, and then read back through a polar table of a virtual screen three
// times the frame's size each way, whose pixels are moved by their records' offsets:
//
// - with the camera on the horizontal axis plane the offsets are horizontal, and each
//   frame row is filled from its virtual row, scanning toward the camera's side and filling
//   the gap between where one virtual pixel lands and the next;
// - otherwise every record of every virtual pixel is moved to its own pixel, the nearest
//   slice winning by the depth buffer, which then holds slice numbers.
//
// Bounds: distances in the virtual table beyond the last screen radius select an empty
// list, a pool at its limit drops spans, and every pixel is tested against the frame before it is
// written. A frame whose tables cannot be had is left undrawn.
#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "game/frame.h"
#include "game/numbers.h"
#include "game/render/internals.h"
#include "game/state.h"
#include "game/text/text.h"
#include "game/world/world.h"
#include "shell/shell.h"

int spanradii;
std::vector<int32_t> spanheads;
std::vector<SpanRecord> spanpool;
int spancount;
std::vector<int32_t> widepolartable;
int32_t slicexoffset[2048];
int32_t sliceyoffset[2048];

namespace {

constexpr double PI = std::numbers::pi;
constexpr int FIRSTLISTEDSLICE = 6;
constexpr int MAXDISTANCE = 65535;  // the distance field of a table word

// What the tables were built for; width 0 when there are none.
int builtwidth = 0;
int builtheight = 0;
float builtcentrex = 0;
float builtcentrey = 0;
int headpitch = 0;  // lists per angle: the radii, then one that stays empty

// Beside spanheads, each list's last record (its nearest slice), which the row scans read:
// valid where the list is not empty, so it needs no reset.
std::vector<int32_t> spantails;

// The word of every virtual pixel, as in FAST's quarter table: distance from the screen
// centre in the low 16 bits, the negated angle in 1/65536 turns in the high 16.
void buildwidepolartable(int width, int height) {
    const int widewidth = 3 * width;
    for (int y = -height; y < 2 * height; y++) {
        int32_t* row = &widepolartable[size_t(y + height) * widewidth];
        for (int x = -width; x < 2 * width; x++) {
            const double dx = float(x) - screencentrex;
            const double dy = float(y) - screencentrey;
            const int32_t d = std::min(nearest(std::sqrt(dx * dx + dy * dy)), spanradii);
            const int32_t a = nearest(std::atan2(dy, dx) * (-65536.0 / (2 * PI)));
            row[x + width] = int32_t(uint32_t(d) - (uint32_t(a) << 16));
        }
    }
}

// The tables for a frame of this size; false (and none kept) when there is no memory.
bool buildtables(int width, int height) {
    builtwidth = 0;
    spanradii = nearest(std::sqrt(double(width) * width + double(height) * height) + 2.0);
    if (spanradii > MAXDISTANCE) return false;
    headpitch = spanradii + 1;
    try {
        spanheads.assign(size_t(1024) * headpitch, -1);
        spantails.assign(size_t(1024) * headpitch, -1);
        if (spanpool.empty()) spanpool.assign(SPANPOOLLEAST, SpanRecord{0, 0, -1});
        widepolartable.assign(size_t(9) * width * height, 0);
    } catch (const std::bad_alloc&) {
        spanheads = {};
        spantails = {};
        spanpool = {};
        widepolartable = {};
        return false;
    }
    buildwidepolartable(width, height);
    builtwidth = width;
    builtheight = height;
    builtcentrex = screencentrex;
    builtcentrey = screencentrey;
    return true;
}

int32_t saturated(double v) {
    if (std::isnan(v)) return 0;
    return nearest(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// Scale and offsets of every slice, in double precision. The nearest slice may lie on the
// camera's plane, where they are infinite; no list reads it.
void buildslicetables() {
    for (int k = 0; k < 2048; k++) {
        const double s = zoom / ((firstslice + k) * (PI / 4) - double(camerapos.z));
        slicescale[k] = saturated(65536 * s);
        slicexoffset[k] = saturated(camerapos.x * s);
        sliceyoffset[k] = saturated(camerapos.y * s);
    }
}

// Doubles the pool, up to its limit for the frame's size; false when it cannot grow. A pool
// grown for a larger frame is kept.
bool growspanpool() {
    const size_t most = std::max<size_t>(SPANPOOLLEAST, size_t(SPANSPERLIST) * 1024 * spanradii);
    if (spanpool.size() >= most) return false;
    try {
        spanpool.resize(std::min(2 * spanpool.size(), most));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

inline void pushspan(int32_t* heads, int32_t* tails, int r, int k, uint32_t colour) {
    // When the pool is full and cannot grow the span is dropped.
    if (size_t(spancount) == spanpool.size() && !growspanpool()) return;
    if (heads[r] < 0) tails[r] = spancount;
    spanpool[spancount] = {k, colour, heads[r]};
    heads[r] = spancount++;
}

// The lists of angle a: the radius level follows the wall slice by slice, and every radius
// it passes on its way in gets the slice's record; the level moves out again, with nothing
// recorded, where the wall widens. The radii left inside the farthest wall get the fog.
void buildspans(int a) {
    int32_t* heads = &spanheads[size_t(a) * headpitch];
    int32_t* tails = &spantails[size_t(a) * headpitch];
    int r = spanradii;
    for (int k = FIRSTLISTEDSLICE; k < 2048; k++) {
        const int m = (firstslice + k) & 1023;
        const int64_t q = (int64_t(slicescale[k]) * ductradius[a][m]) >> 16;
        while (q < r && r > 0) pushspan(heads, tails, --r, k, ducttexture[a][m]);
        while (q > r && r < spanradii - 1) r++;
    }
    while (r > 0) pushspan(heads, tails, --r, 2047, fogcolour);
}

// The list a virtual pixel's word selects, as its index into spanheads.
inline size_t listof(uint32_t word) { return size_t((word - rollword) >> 22) * headpitch + (word & 0xFFFF); }

// The record a row scan uses: the list's first (its farthest slice) or its last (its
// nearest), record 0 for an empty list.
inline const SpanRecord& firstof(size_t list) { return spanpool[std::max(spanheads[list], 0)]; }

inline const SpanRecord& lastof(size_t list) { return spanpool[spanheads[list] < 0 ? 0 : spantails[list]]; }

uint32_t* framerow(int y) {
    return reinterpret_cast<uint32_t*>(static_cast<char*>(frametarget.base) + intptr_t(y) * frametarget.pitch);
}

const int32_t* virtualrow(int y) {
    return &widepolartable[size_t(y + frametarget.height) * 3 * frametarget.width + frametarget.width];
}

void fillspan(uint32_t* row, int from, int to, uint32_t colour) {
    from = std::max(from, 0);
    to = std::min(to, frametarget.width);
    if (from < to) std::fill(row + from, row + to, colour);
}

// The camera on the axis plane, left of the axis: each row from the left, the pixels from
// the fill position up to where the next virtual pixel lands.
void scanrowrightward(int y, bool lastrecord) {
    const int width = frametarget.width;
    const int32_t* words = virtualrow(y);
    uint32_t* row = framerow(y);
    int f = 0;
    for (int x = -width; x < 2 * width; x++) {
        const size_t list = listof(uint32_t(words[x]));
        const SpanRecord& record = lastrecord ? lastof(list) : firstof(list);
        const int t = x - slicexoffset[record.slice];
        fillspan(row, f, t, record.colour);
        f = t;
        if (f >= width) return;
    }
}

// On the axis plane and right of the axis or on it: each row from the right.
void scanrowleftward(int y) {
    const int width = frametarget.width;
    const int32_t* words = virtualrow(y);
    uint32_t* row = framerow(y);
    int f = width;
    for (int x = 2 * width - 1; x >= -width; x--) {
        const SpanRecord& record = lastof(listof(uint32_t(words[x])));
        const int t = x - slicexoffset[record.slice];
        fillspan(row, t, f, record.colour);
        if (t < 0) return;
        f = t;
    }
}

// Off the axis plane: every record moved to its own pixel, nearer slices over farther ones.
void splatrecords() {
    const int width = frametarget.width, height = frametarget.height;
    for (int y = -height; y < 2 * height; y++) {
        const int32_t* words = virtualrow(y);
        for (int x = -width; x < 2 * width; x++) {
            for (int32_t i = spanheads[listof(uint32_t(words[x]))]; i >= 0; i = spanpool[i].next) {
                const SpanRecord& record = spanpool[i];
                const int tx = x - slicexoffset[record.slice];
                const int ty = y - sliceyoffset[record.slice];
                if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
                uint32_t* pixel = framerow(ty) + tx;
                int32_t* depth = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(pixel) + depthoffset);
                if (record.slice < *depth) {
                    *pixel = record.colour;
                    *depth = record.slice;
                }
            }
        }
    }
}

}  // namespace

void rendernew() {
    const int width = frametarget.width, height = frametarget.height;
    if (width <= 0 || height <= 0) return;
    if (width != builtwidth || height != builtheight || screencentrex != builtcentrex ||
        screencentrey != builtcentrey) {
        if (!buildtables(width, height)) return;
    }
    forceroll();
    firstslice = nearest(double(camerapos.z) * (4 / PI) + 0.5);
    buildslicetables();
    std::fill(spanheads.begin(), spanheads.end(), -1);
    spancount = 0;
    for (int a = 0; a < 1024; a++) buildspans(a);

    if (std::fabs(camerapos.y) < 0.001) {
        // No sprite is hidden by this wall: the depth buffer holds nothing of it.
        resetdepthbuffer();
        const bool left = camerapos.x < 0;
        for (int y = 0; y < height; y++) left ? scanrowrightward(y, keydown[KEY_LSHIFT] != 0) : scanrowleftward(y);
    } else {
        // Pixels no record reaches show the fog, not the last frame.
        fillframe(fogcolour);
        resetdepthbuffer();
        splatrecords();
    }
    printfixed(width - 64, 0, 0xFFFFFF, 0, "li=%d", spancount);
}
