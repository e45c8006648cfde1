// BRUTE: the whole duct wall as flat-coloured triangles, painted from far to near.
//
// Each map column's wall is a ring of 1024 vertices. Two neighbouring rings form a band of
// quads, taken as two triangle strips, one for each side from the angle opposite the
// camera round to the camera's own; each quad has one colour, its texel darkened by the
// column's distance from the camera's column. Far bands are painted first and near ones
// over them, so no depth is read or written; the depth buffer is left at "far" for the
// sprites. A free camera can look either way along the duct, so the columns ahead and the
// columns behind are two sweeps, both ending at the camera's column.
//
// Bounds: every triangle's box is clamped to the frame before a pixel is written, and the
// screen positions are held within +-2^29 so that the edge products are exact in 64 bits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "game/numbers.h"
#include "game/render/depthshade.h"
#include "game/render/internals.h"
#include "game/state.h"
#include "game/world/world.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr int SWEEPCOLUMNS = 2048;  // columns on either side of the camera's
constexpr int SIDEVERTICES = 513;   // from the opposite angle to the camera's, both included
constexpr int STRIPLENGTH = 2 * SIDEVERTICES;

// One projected vertex: its depth ahead of the camera and its screen point, and where that
// lies: behind the camera, or past a side of the frame beyond which a triangle with all its
// vertices there has no pixel in its box (its box leaves out its right and bottom ends).
struct CastVertex {
    float depth;
    int32_t x, y;
    uint32_t outside;
};

constexpr uint32_t BEHIND = 1, LEFT = 2, RIGHT = 4, ABOVE = 8, BELOW = 16;

uint32_t outsideof(int32_t x, int32_t y) {
    return (x <= 0 ? LEFT : 0) | (x >= frametarget.width ? RIGHT : 0) | (y <= 0 ? ABOVE : 0) |
           (y >= frametarget.height ? BELOW : 0);
}

// Per side, the strip of the last two columns, vertex j of column c at position
// 2j + (c AND 1), and the colours of the current column's quads.
CastVertex castvertex[2][STRIPLENGTH];
uint32_t castcolour[2][SIDEVERTICES];

// The camera transform of one column: the parts that depend only on the column's
// position along the axis, for the right, down and forward axes.
struct ColumnView {
    double right, down, forward;
};

double constantpart(double zrel, const Vec3& v) {
    return zrel * v.z - double(camerapos.x) * v.x - double(camerapos.y) * v.y;
}

ColumnView columnview(int col) {
    const double zrel = col * (PI / 4) - double(camerapos.z);
    return {constantpart(zrel, cameraright), constantpart(zrel, cameradown), constantpart(zrel, cameraforward)};
}

// Projects side 'side' of column col into the strip. The texel of a quad is taken from
// map column texcolumn, at the row of the greater of its two angles; side one runs down
// from the opposite angle to the camera's, side two up to it. A vertex behind the camera
// keeps the screen point and colour its slot was last given.
void projectside(int side, int col, int texcolumn, int a0, int shade, const ColumnView& view) {
    const int parity = col & 1;
    const int start = side == 0 ? a0 + 512 : a0 - 512;
    const int turn = side == 0 ? -1 : 1;
    const int texelrow = side == 0 ? 0 : 1;
    const uint32_t* texels = ducttransposed[texcolumn & 1023];
    for (int j = 0; j < SIDEVERTICES; j++) {
        const int i = start + turn * j;
        const double radius = ductradius[i & 1023][col & 1023];
        const double x = radius * costable[i & 1023];
        const double y = radius * sintable[i & 1023];
        CastVertex& vertex = castvertex[side][2 * j + parity];
        const double depth = x * cameraforward.x + y * cameraforward.y + view.forward;
        vertex.depth = float(depth);
        if (!(vertex.depth > 0)) {
            vertex.outside = BEHIND;
            continue;
        }
        const double s = zoom / depth;
        vertex.x = screenposition((x * cameraright.x + y * cameraright.y + view.right) * s + screencentrex);
        vertex.y = screenposition((x * cameradown.x + y * cameradown.y + view.down) * s + screencentrey);
        vertex.outside = outsideof(vertex.x, vertex.y);
        castcolour[side][j] = depthshade(texels[(i + texelrow) & 1023], shade);
    }
}

// One edge of a triangle as the linear function e(x, y) = a x + b y + c, which is
// sign * ((x - p.x)(q.y - p.y) - (y - p.y)(q.x - p.x)) for the edge from p to q: a pixel lies
// on the triangle's side of the edge where it is not negative. Exact in 64 bits.
struct Edge {
    int64_t a, b, c;
};

Edge edgeof(const CastVertex& p, const CastVertex& q, int64_t sign) {
    const int64_t a = sign * (int64_t(q.y) - p.y);
    const int64_t b = -sign * (int64_t(q.x) - p.x);
    return {a, b, -a * p.x - b * p.y};
}

int64_t floordiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Narrows [lo, hi] to the x of row y at which the edge's value is not negative.
void clipedge(const Edge& e, int64_t y, int64_t& lo, int64_t& hi) {
    const int64_t rest = e.b * y + e.c;  // a x + rest >= 0
    if (e.a > 0) {
        lo = std::max(lo, -floordiv(rest, e.a));
    } else if (e.a < 0) {
        hi = std::min(hi, floordiv(rest, -e.a));
    } else if (rest < 0) {
        hi = lo - 1;
    }
}

// Boxes narrower than this are filled by testing each pixel, stepping the edge values
// along the row, which costs less than the divisions that find a row's span.
constexpr int NARROWBOX = 8;

// Fills the pixels of the triangle's clamped box that lie on the inner side of all three
// edges: edge values all >= 0 (sign 1) or all <= 0 (sign -1). Boundaries belong to it.
void filltriangle(const CastVertex& p, const CastVertex& q, const CastVertex& r, uint32_t colour, int64_t sign) {
    const int x0 = std::max(0, std::min({p.x, q.x, r.x}));
    const int x1 = std::min(frametarget.width, std::max({p.x, q.x, r.x})) - 1;
    const int y0 = std::max(0, std::min({p.y, q.y, r.y}));
    const int y1 = std::min(frametarget.height, std::max({p.y, q.y, r.y})) - 1;
    if (x0 > x1 || y0 > y1) return;
    const Edge e0 = edgeof(p, q, sign), e1 = edgeof(q, r, sign), e2 = edgeof(r, p, sign);
    char* row = static_cast<char*>(frametarget.base) + intptr_t(y0) * frametarget.pitch;
    if (x1 - x0 < NARROWBOX) {
        for (int y = y0; y <= y1; y++, row += frametarget.pitch) {
            int64_t v0 = e0.a * x0 + e0.b * y + e0.c;
            int64_t v1 = e1.a * x0 + e1.b * y + e1.c;
            int64_t v2 = e2.a * x0 + e2.b * y + e2.c;
            for (int x = x0; x <= x1; x++, v0 += e0.a, v1 += e1.a, v2 += e2.a)
                if ((v0 | v1 | v2) >= 0) reinterpret_cast<uint32_t*>(row)[x] = colour;
        }
        return;
    }
    for (int y = y0; y <= y1; y++, row += frametarget.pitch) {
        int64_t lo = x0, hi = x1;
        clipedge(e0, y, lo, hi);
        clipedge(e1, y, lo, hi);
        clipedge(e2, y, lo, hi);
        if (lo <= hi) std::fill(reinterpret_cast<uint32_t*>(row) + lo, reinterpret_cast<uint32_t*>(row) + hi + 1, colour);
    }
}

// Triangle i of the strip joins its vertices i, i + 1 and i + 2 and takes colour i / 2;
// it is drawn when all three lie ahead of the camera, and only from its front: the
// triangles alternate their winding, and flag says which of them winds which way.
void drawstrip(const CastVertex* strip, const uint32_t* colours, int n, int flag) {
    for (int i = 0; i < 2 * n; i++) {
        const CastVertex &a = strip[i], &b = strip[i + 1], &c = strip[i + 2];
        // Behind the camera, or with its box outside the frame.
        if (((a.outside | b.outside | c.outside) & BEHIND) || (a.outside & b.outside & c.outside)) continue;
        filltriangle(a, b, c, colours[i / 2], ((i ^ flag) & 1) == 0 ? 1 : -1);
    }
}

}  // namespace

void renderbrute() {
    fillframe(fogcolour);
    resetdepthbuffer();
    const int zc = nearest(double(camerapos.z) * (4 / PI) - 0.5);
    const int a0 = nearest(std::atan2(double(camerapos.y), double(camerapos.x)) * (1024 / (2 * PI))) & 1023;
    for (int sweep = 0; sweep < 2; sweep++) {
        // The columns behind the camera with their own colours, then those ahead with the
        // colours of the column after, each sweep far to near.
        const int step = sweep == 0 ? 1 : -1;
        for (int n = 0, col = zc - step * SWEEPCOLUMNS; n <= SWEEPCOLUMNS; n++, col += step) {
            const ColumnView view = columnview(col);
            const int texcolumn = sweep == 0 ? col : col + 1;
            const int shade = std::abs(col - zc) & 2047;
            projectside(0, col, texcolumn, a0, shade, view);
            projectside(1, col, texcolumn, a0, shade, view);
            if (n == 0) continue;
            drawstrip(castvertex[0], castcolour[0], SIDEVERTICES - 1, (sweep == 1) ^ (col & 1));
            drawstrip(castvertex[1], castcolour[1], SIDEVERTICES - 1, (sweep == 0) ^ (col & 1));
        }
    }
}
