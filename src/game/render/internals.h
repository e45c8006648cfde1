// The duct renderers' inner pieces: each mode's entry, what the modes share, and the state
// each keeps between frames. The renderers' sources and the tests and benchmarks that look
// inside them include this; the game draws through ductpass (render.h) alone.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// FAST: a polar renderer for a camera on the duct's axis. It forces the camera onto the axis
// looking along +z (keeping only its roll) and draws the wall and the gates.
void renderfast();

// Turns the camera to look along +z, keeping only its roll phi (returned), and sets
// rollword = nearest(phi * 65536 / 2pi) << 16. The position is left as it is.
double forceroll();

// CAST: a fixed-point ray caster for a free camera.
void rendercast();

// BRUTE: the whole wall as flat-coloured triangles painted from far to near, for a free
// camera. Leaves the depth buffer at "far".
void renderbrute();

// SPLAT: the wall's vertices projected and their colours spread over the empty pixels
// around them, near to far, for a free camera. Leaves the depth buffer at "far".
void rendersplat();

// NEW: FAST's per-angle idea with the camera free to leave the axis: span lists per duct
// angle and screen radius, read through a table three times the frame's size each way.
// Forces the camera to look along +z, keeping its roll and its position.
void rendernew();

// Every pixel of the frame set to colour.
void fillframe(uint32_t colour);

// Every depth word of the frame set to DEPTHFAR, behind anything a sprite can be.
constexpr int32_t DEPTHFAR = INT32_MAX;
void resetdepthbuffer();

// A projected coordinate as a pixel position. Points close to the camera's plane project
// arbitrarily far; they are held within +-2^29 so that the products of two coordinate
// differences stay exact in 64 bits.
inline int32_t screenposition(double v) {
    constexpr double LIMIT = 536870912.0;
    if (std::isnan(v)) return 0;
    // nearest() in the processor's conversion, which rounds the same way, without a call.
    return _mm_cvtsd_si32(_mm_set_sd(std::clamp(v, -LIMIT, LIMIT)));
}

// FAST's worker jobs: one polar column (duct angle a, 0..1023: its wall, then the gate
// merged in by depth) and one screen row.
void fastcolumn(int a);
void fastrow(int y);

// One polar column entry: what lies at a given distance from the screen centre.
struct PolarEntry {
    uint32_t colour;
    int32_t depth;
};

// FAST mode state, kept between frames.
extern std::vector<int32_t> polartable;   // top-left quarter: distance | angle << 16
extern int polarpitch;                     // entries per quarter-table row
extern int columnlength;                   // entries per polar column
extern std::vector<PolarEntry> polarcolumns;  // 1024 columns of columnlength entries
extern int32_t edgeradius[1024];
extern int32_t slicescale[2048];
extern int32_t slicedepth[2049];
extern uint32_t rollword;
extern int firstslice;
// Whether the rows are copied eight pixels at a time with AVX2; set at start-up where the
// processor has it. The pixels are the same either way.
extern bool fastwiderows;

// NEW mode state, built on its first frame and again whenever the frame's size changes.
struct SpanRecord {
    int32_t slice;    // k, counted from firstslice
    uint32_t colour;  // the wall texel, not shaded
    int32_t next;     // the next record of the same list, -1 at the end
};
// The pool starts with 2097152 records, which a wall fills at about 800 x 600 (it needs about
// two records per angle and radius), and doubles when it is full, up to 8 records per
// angle and radius; spans beyond that are dropped.
constexpr int SPANPOOLLEAST = 2097152;
constexpr int SPANSPERLIST = 8;
extern int spanradii;                     // the radius count: screen radii per angle
extern std::vector<int32_t> spanheads;    // [angle][radius]: first record, -1 for none
extern std::vector<SpanRecord> spanpool;  // its size is the pool's capacity
extern int spancount;                     // records used this frame
extern std::vector<int32_t> widepolartable;  // 3 width x 3 height: distance | angle << 16
extern int32_t slicexoffset[2048];
extern int32_t sliceyoffset[2048];

// CAST mode state: the step count each screen column stopped at in a row, two rows for each
// of the frame's two passes (a pass's rows alternate between its two).
extern std::vector<int32_t> rayhint;
extern int vanishingx;
extern int vanishingy;
