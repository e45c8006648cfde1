// Plain transcriptions of the two duct renderers, step by step and without any of the
// renderers' short cuts, for the tests to compare the real ones against. They reuse the
// FAST tables the real renderer has just built for the same frame (quarter table, edge
// radii, slice scales and depths), so a comparison checks the passes over them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "game/render/depthshade.h"
#include "game/render/internals.h"
#include "game/state.h"
#include "game/world/world.h"

// Recomputes a whole frame, colours and depths row by row, from the global maps, camera and frame
// target. The FAST version builds 1024 polar columns, wall first and gates over it, then looks
// each pixel up in them; it must run after renderfast, before anything changes its tables. The
// CAST version needs only the maps and the camera, and steps along a ray for each pixel, starting
// from its neighbours' results.
struct ReferenceFrame {
    std::vector<uint32_t> colours;
    std::vector<int32_t> depths;
};

// FAST's three passes over the tables of the frame renderfast has just drawn.
inline ReferenceFrame referencefast() {
    constexpr double PI = std::numbers::pi;
    const int width = frametarget.width, height = frametarget.height;
    std::vector<PolarEntry> columns(size_t(1024) * columnlength);
    for (int a = 0; a < 1024; a++) {
        PolarEntry* column = &columns[size_t(a) * columnlength];
        // The column fills from the outside in, so nearer slices hide farther ones. From level
        // 100, a slice at r = 80 takes entries 80 to 99; a later one at 90 is hidden.
        int level = edgeradius[a];
        for (int k = 12; k < 2048; k++) {
            const uint32_t t = ducttexture[a][(firstslice + k) & 1023];
            // The top byte is the radius less 128 and the scale has 16 fraction bits: byte 128 at
            // scale 32768 gives (256 * 32768) >> 16 = 128.
            const int64_t r = ((int64_t(t >> 24) + 128) * slicescale[k]) >> 16;
            if (r < level) {
                for (int64_t e = r; e < level; e++) column[e] = {depthshade(t, k), slicedepth[k]};
                level = int(r);
            }
        }
        for (int e = 0; e < level; e++) column[e] = {fogcolour, slicedepth[2048]};
    }
    // fmod keeps the sign of its first argument, so a positive camera z needs one more period: z =
    // 100 gives -800, then g = 12068.
    double ahead = std::fmod(-8.0 * double(camerapos.z), 4096 * PI);
    if (ahead < 0) ahead += 4096 * PI;
    const int g = int(std::lrint(ahead));
    const int step = int(std::lrint(131072.0 / zoom));
    for (int a = 0; a < 1024; a++) {
        PolarEntry* column = &columns[size_t(a) * columnlength];
        const uint32_t* row = gatetexture[gatepicture][(a + gaterotation) & 1023];
        int level = 0, p = 0;
        for (int j = 0; j < 1024 && level < edgeradius[a]; j++) {
            const int al = int(row[j] >> 24);
            // The divisor stays at least 1 where the texel's top byte reaches g, and the cap on r
            // keeps the fill inside the wall's entries.
            const int64_t scale = std::llrint(double(zoom) * 131072 / std::max(g - al, 1));
            const int r = int(std::min<int64_t>((scale * j) >> 16, edgeradius[a]));
            if (r > level) {
                // A zero top byte is a hole: the wall stays in the column, but level still moves
                // past it.
                if (al != 0) {
                    const int shade = std::clamp(int(std::lrint((g - al) / (2 * PI))), 0, 2047);
                    // The depth uses p, the top byte of the texel before this one, while the shade
                    // uses this texel's own; p therefore advances on holes too.
                    const int32_t depth = step * (g - p);
                    for (int e = level; e < r; e++)
                        if (depth < column[e].depth) column[e] = {depthshade(row[j], shade), depth};
                }
                level = r;
            }
            p = al;
        }
    }
    ReferenceFrame out{std::vector<uint32_t>(size_t(width) * height), std::vector<int32_t>(size_t(width) * height)};
    const int w = width / 2, h = height / 2;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // The table covers one quarter, so the other three mirror it: at width 200, x = 199
            // reads column 0 and x = 100 reads column 99.
            const int qy = y < h ? y : height - 1 - y, qx = x < w ? x : width - 1 - x;
            const uint32_t e = uint32_t(polartable[size_t(qy) * polarpitch + qx]);
            uint32_t index;
            // The angle fills the top bits and wraps as unsigned. A left-right mirror takes it
            // from half a turn (0x80000000, or column 512), an up-down mirror negates it, and the
            // shift leaves 0 to 1023.
            if (y < h)
                index = x < w ? (e - rollword) >> 22 : (0x80000000u - rollword - e) >> 22;
            else
                index = x < w ? (0u - rollword - e) >> 22 : (0x80000000u - rollword + e) >> 22;
            const PolarEntry entry = columns[size_t(index) * columnlength + (e & 0xFFFF)];
            out.colours[size_t(y) * width + x] = entry.colour;
            out.depths[size_t(y) * width + x] = entry.depth;
        }
    }
    return out;
}

// CAST as a literal march: every step tested, ductradiussq read, the camera as it stands.
inline ReferenceFrame referencecast() {
    constexpr double PI = std::numbers::pi;
    const int width = frametarget.width, height = frametarget.height;
    auto fix = [](double v) { return uint32_t(std::llrint(v)); };
    const double s = 1048576.0 / zoom;
    const int cx = int(std::lrint(screencentrex)), cy = int(std::lrint(screencentrey));
    // After the shift by 16, x and y are in sixteenths of a unit. For z, 2^32 is 256 * PI units,
    // the map's 1024 columns, so overflow wraps just as the map does.
    const uint32_t px = fix(camerapos.x * 1048576.0), py = fix(camerapos.y * 1048576.0),
                   pz = fix(camerapos.z * 16777216.0 / PI);
    const uint32_t rx = fix(cameraright.x * s), ry = fix(cameraright.y * s), rz = fix(cameraright.z * s * 16 / PI);
    const uint32_t dx = fix(cameradown.x * s), dy = fix(cameradown.y * s), dz = fix(cameradown.z * s * 16 / PI);
    const uint32_t fx = fix(cameraforward.x * 1048576.0), fy = fix(cameraforward.y * 1048576.0),
                   fz = fix(cameraforward.z * 16777216.0 / PI);
    const int32_t u = int32_t(std::lrint(s));
    // This finds where the duct's axis direction meets the screen. The limit of 32767 avoids
    // dividing by a forward z near zero, and the clamps keep the meeting point on the frame.
    const double v = zoom < std::fabs(cameraforward.z) * 32767 ? zoom / cameraforward.z : 32767;
    const int vx = std::clamp(int(std::lrint(cameraright.z * v + screencentrex)), 0, width - 1);
    const int vy = std::clamp(int(std::lrint(cameradown.z * v + screencentrey)), 0, height - 1);
    ReferenceFrame out{std::vector<uint32_t>(size_t(width) * height), std::vector<int32_t>(size_t(width) * height)};
    std::vector<int> hint(static_cast<size_t>(width));
    auto half = [&](int y, int from, int to, int step) {
        hint[from] = 0;
        int n = 1, c = 0;
        for (int x = from;; x += step) {
            // The march starts from the smaller of the last pixel's step and the one this column
            // got in the row before.
            n = std::min(n, hint[x]);
            const uint32_t ddx = fx + uint32_t(x - cx) * rx + uint32_t(y - cy) * dx;
            const uint32_t ddy = fy + uint32_t(x - cx) * ry + uint32_t(y - cy) * dy;
            const uint32_t ddz = fz + uint32_t(x - cx) * rz + uint32_t(y - cy) * dz;
            bool backing = false;
            uint32_t m;
            for (;;) {
                const int32_t xs = int32_t(px + uint32_t(n) * ddx) >> 16, ys = int32_t(py + uint32_t(n) * ddy) >> 16;
                // On the line of edge c but across the axis from it: half a turn away.
                if (sintablefix[c] * xs == costablefix[c] * ys && sintablefix[c + 1] * xs < costablefix[c + 1] * ys)
                    c ^= 512;
                // c turns one edge at a time until the point lies between edges c and c + 1. As c
                // + 1 can be 1024, the tables need 1025 entries.
                if (sintablefix[c] * xs >= costablefix[c] * ys) {
                    while (sintablefix[c] * xs > costablefix[c] * ys) c = (c - 1) & 1023;
                } else {
                    while (sintablefix[c + 1] * xs < costablefix[c + 1] * ys) c = (c + 1) & 1023;
                }
                m = (pz + uint32_t(n) * ddz) >> 22;
                // Squared sixteenths match ductradiussq: radius 256 is 4096, whose square is 256 *
                // 256 * 256.
                if (uint32_t(xs * xs) + uint32_t(ys * ys) >= uint32_t(ductradiussq[c][m])) {
                    if (n > 1) {
                        n--;
                        backing = true;
                        continue;
                    }
                    break;
                }
                if (n >= 2047) break;
                // After backing out of the wall, n returns to the first step outside, while c and
                // m keep the last one inside: 5 and 4 outside, 3 inside, gives n = 4 with step 3's
                // texel.
                n++;
                if (backing) break;
            }
            hint[x] = n;
            out.colours[size_t(y) * width + x] = depthshade(ducttexture[c][m], n);
            out.depths[size_t(y) * width + x] = n * u;
            if (x == to) break;
        }
    };
    auto pass = [&](int from, int to, int step) {
        std::fill(hint.begin(), hint.end(), 1);
        for (int y = from;; y += step) {
            half(y, 0, vx, 1);
            half(y, width - 1, vx, -1);
            if (y == to) break;
        }
    };
    // Both passes write row vy, and both halves column vx; the later one stays, so their order is
    // part of the result.
    pass(0, vy, 1);
    pass(height - 1, vy, -1);
    return out;
}
