// Synthetic worlds and frames for the renderer tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "game/render/render.h"
#include "game/state.h"
#include "game/world/world.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

// The angle and depth-shade tables as start-up builds them, for the current fogcolour.
inline void buildtesttables() { buildlookuptables(); }

// Sets the wall of map column c (every angle) to radius R with the given colour.
inline void setductcolumn(int c, int radius, uint32_t colour) {
    for (int r = 0; r < MAPSIZE; r++) {
        ducttexture[r][c & 1023] = (colour & 0xFFFFFF) | uint32_t(radius - 128) << 24;
        ductradius[r][c & 1023] = radius;
        ductradiussq[r][c & 1023] = radius * radius * 256;
        ducttransposed[c & 1023][r] = colour & 0xFFFFFF;
    }
}

inline void fillduct(int radius, uint32_t colour) {
    for (int c = 0; c < MAPSIZE; c++) setductcolumn(c, radius, colour);
}

// The renderer tests' start: black fog, a plain duct of radius 256, gates all holes (no gate
// in the way), one thread and the plain processor paths.
inline void plainscene() {
    fogcolour = 0;
    buildtesttables();
    fillduct(256, 0x406080);
    for (auto& gate : gatetexture)
        for (auto& row : gate)
            for (auto& texel : row) texel = 0;
    gatepicture = 0;
    gaterotation = 0;
    cpucount = 1;
    cpufeatures = 0;
}

// A frame in memory with the game's default camera for its size.
struct TestFrame {
    int width, height;
    std::vector<uint32_t> pixels;

    TestFrame(int w, int h) : width(w), height(h), pixels(size_t(w) * h, 0xDEADBEEF) {
        frametarget = {pixels.data(), w * 4, w, h};
        screencentrex = w * 0.5f;
        screencentrey = h * 0.5f;
        zoom = screencentrex;
        camerapos = {0, 0, 0};
        cameraright = {1, 0, 0};
        cameradown = {0, 1, 0};
        cameraforward = {0, 0, 1};
        sizedepthbuffer();
    }
    uint32_t pixel(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int32_t depth(int x, int y) const {
        const char* p = reinterpret_cast<const char*>(&pixels[size_t(y) * width + x]);
        return *reinterpret_cast<const int32_t*>(p + depthoffset);
    }
};
