// SPLAT: the wall's vertices projected and their colours spread over the empty pixels
// beyond them, column by column from near to far.
//
// The frame starts black, and black means empty. Seen from inside the duct, the wall of a
// column lies on a ring round the axis point; a vertex's colour belongs to the wedge between
// the axis point and the vertex and its predecessor on the ring, on the far side of their
// edge, out to whatever nearer wall was drawn there before. So each vertex that lands on an
// empty pixel floods its wedge's empty pixels from there, and farther columns find the
// pixels of nearer ones already taken: no depth buffer is needed. It is left at "far".
//
// Bounds: a flood stops after 65536 queued pixels, the queue's size, with the pixels it has
// coloured; every pixel is tested against the frame before it is read.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/numbers.h"
#include "game/render/internals.h"
#include "game/state.h"
#include "game/world/world.h"
#include "shell/shell.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr int SPLATCOLUMNS = 2048;
constexpr int SPLATQUEUE = 65536;

struct Point {
    int32_t x, y;
};

// The pixels of one flood, in the order they were coloured.
Point splatqueue[SPLATQUEUE];

// A world point in camera space: right, down and depth ahead of the camera.
struct Seen {
    double right, down, depth;
};

Seen seen(double x, double y, double z) {
    const double rx = x - camerapos.x, ry = y - camerapos.y, rz = z - camerapos.z;
    return {rx * cameraright.x + ry * cameraright.y + rz * cameraright.z,
            rx * cameradown.x + ry * cameradown.y + rz * cameradown.z,
            rx * cameraforward.x + ry * cameraforward.y + rz * cameraforward.z};
}

Point projected(const Seen& p) {
    const double s = zoom / p.depth;
    return {screenposition(p.right * s + screencentrex), screenposition(p.down * s + screencentrey)};
}

// The axis point may lie behind the camera or on its plane; its coordinates are clamped
// first, and an undefined one (the camera's own position) is the screen centre.
int32_t axiscoordinate(double offset, double s, double centre) {
    double v = offset * s;
    if (std::isnan(v)) v = 0;
    return nearest(std::clamp(v + centre, -32767.0, 32767.0));
}

Point axispoint(int col) {
    const Seen axis = seen(0, 0, col * (PI / 4));
    const double s = zoom / axis.depth;
    return {axiscoordinate(axis.right, s, screencentrex), axiscoordinate(axis.down, s, screencentrey)};
}

// The wall vertex of column col at angle i.
Seen wallvertex(int col, int i) {
    const double radius = ductradius[i & 1023][col & 1023];
    return seen(radius * costable[i & 1023], radius * sintable[i & 1023], col * (PI / 4));
}

// Whether (x, y) lies in the wedge from a between the rays to p and to v, beyond their edge.
bool inwedge(Point a, Point p, Point v, int64_t x, int64_t y) {
    const int64_t u = x - a.x, w = y - a.y;
    return int64_t(p.x - a.x) * w >= int64_t(p.y - a.y) * u && int64_t(v.x - a.x) * w <= int64_t(v.y - a.y) * u &&
           int64_t(v.x - p.x) * (y - p.y) <= int64_t(v.y - p.y) * (x - p.x);
}

uint32_t* pixelat(int x, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<char*>(frametarget.base) + intptr_t(y) * frametarget.pitch) + x;
}

// Colours the seed pixel v and floods the wedge (a, p, v) from it: every empty pixel of the
// wedge among the neighbours of a queued pixel, and the queued pixel itself, is coloured
// and queued in turn.
void splat(Point a, Point p, Point v, uint32_t colour) {
    const int width = frametarget.width, height = frametarget.height;
    *pixelat(v.x, v.y) = colour;
    // A black flood would leave every pixel it reaches empty, as it was.
    if (colour == 0) return;
    splatqueue[0] = v;
    int queued = 1;
    for (int next = 0; next < queued; next++) {
        const Point q = splatqueue[next];
        for (int y = q.y - 1; y <= q.y + 1; y++) {
            if (y < 0 || y >= height) continue;
            for (int x = q.x - 1; x <= q.x + 1; x++) {
                if (x < 0 || x >= width) continue;
                uint32_t* pixel = pixelat(x, y);
                if (*pixel != 0 || !inwedge(a, p, v, x, y)) continue;
                *pixel = colour;
                splatqueue[queued++] = {x, y};
                if (queued == SPLATQUEUE) return;
            }
        }
    }
}

}  // namespace

void rendersplat() {
    fillframe(0);
    resetdepthbuffer();
    if (fullscreenflag) return;
    const int width = frametarget.width, height = frametarget.height;
    const int zs = nearest(double(camerapos.z) * (4 / PI));
    Point previous = {0, 0};
    for (int col = zs; col < zs + SPLATCOLUMNS; col++) {
        const Point a = axispoint(col);
        const Seen last = wallvertex(col, 1023);
        if (last.depth > 0) previous = projected(last);
        const uint32_t* colours = ducttransposed[col & 1023];
        for (int i = 0; i < 1024; i++) {
            const Seen vertex = wallvertex(col, i);
            if (!(vertex.depth > 0)) continue;
            const Point v = projected(vertex);
            if (v.x >= 0 && v.y >= 0 && v.x < width && v.y < height && *pixelat(v.x, v.y) == 0)
                splat(a, previous, v, colours[i]);
            previous = v;
        }
    }
}
