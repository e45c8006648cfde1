// The duct renderers. Each frame the duct pass draws the wall (and, in FAST mode, the gate of
// the current segment) into the locked frame and its depth buffer before anything else.
//
// Depth words hold (distance ahead of the camera) * 2^20 / zoom; the sprite renderer tests
// against the same scale.
#pragma once

#include <cstdint>
#include <vector>

// Rendering modes, in the order of the number keys 1 to 5.
enum {
    RENDER_FAST = 0,
    RENDER_CAST = 1,
    RENDER_BRUTE = 2,
    RENDER_SPLAT = 3,
    RENDER_NEW = 4,
};

// The on-screen name of a rendering mode, or null for a value that names none.
const char* rendermodename(int mode);

// Grows the depth buffer to the locked frame and sets depthoffset so that the depth word of
// the pixel at address p lies at p + depthoffset, 128 bytes away from it modulo 256.
// Returns 0 when the memory cannot be had (nothing may be drawn then).
int sizedepthbuffer();

// Draws the duct for rendermode into frametarget. Modes without a renderer draw nothing.
void ductpass();

// FAST: a polar renderer for a camera on the duct's axis. It forces the camera onto the axis
// looking along +z (keeping only its roll) and draws the wall and the gates.
void renderfast();

// CAST: a fixed-point ray caster for a free camera.
void rendercast();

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

// CAST mode state: the step count each screen column stopped at in a row, two rows for each
// of the frame's two passes (a pass's rows alternate between its two).
extern std::vector<int32_t> rayhint;
extern int vanishingx;
extern int vanishingy;
