// The duct renderers. Each frame the duct pass draws the wall (and, in FAST mode, the gate of
// the current segment) into the locked frame and its depth buffer before anything else.
//
// Depth words hold (distance ahead of the camera) * 2^20 / zoom; the sprite renderer tests
// against the same scale.
#pragma once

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
