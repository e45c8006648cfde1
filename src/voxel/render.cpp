// The voxel sprite renderer. Every voxel that shows a face to the camera is drawn as one
// screen rectangle, the bounding box of its visible faces' projected corners, filled with
// one shaded colour at one depth and tested against the frame's depth buffer.
#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "voxel/voxel.h"

float voxeldirections[256][3];
VoxelDrawStats voxelstats;

namespace {

constexpr int MAXROWS = 1536;

// A camera-space vector: right, down and depth (distance ahead of the camera).
struct Vec {
    float x, y, d;
    Vec operator+(Vec o) const { return {x + o.x, y + o.y, d + o.d}; }
    Vec operator*(float s) const { return {x * s, y * s, d * s}; }
};

float dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.d * b.d;
}

Vec cross(Vec a, Vec b) {
    return {a.y * b.d - a.d * b.y, a.d * b.x - a.x * b.d, a.x * b.y - a.y * b.x};
}

struct View {
    uint8_t* rows[MAXROWS + 1];  // address of each frame row, rows 0..height
    int width = 0, height = 0;
    intptr_t depthoffset = 0;
    double position[3], right[3], down[3], forward[3];
    float cx = 0, cy = 0, zoom = 1, izoom = 1048576;
};

View view;
uint16_t lighttable[256][3];  // blue, green and red factors; 32768 is 1.0

// The corners of a voxel that outline its visible faces, for every face mask. Corner k
// sits at (k >> 2 & 1, k & 1, k >> 1 & 1) in (x, y, z).
struct Silhouette {
    uint8_t count;
    uint8_t corners[6];
};

constexpr uint8_t facecorners[6] = {0x0F, 0xF0, 0x55, 0xAA, 0x33, 0xCC};

constexpr auto silhouettes = [] {
    std::array<Silhouette, 64> table{};
    for (int mask = 0; mask < 64; mask++) {
        unsigned all = 0, common = 0xFF;
        int faces = 0;
        for (int f = 0; f < 6; f++) {
            if (!(mask >> f & 1)) continue;
            all |= facecorners[f];
            common &= facecorners[f];
            faces++;
        }
        // Of three faces meeting at a corner, that corner lies inside the outline.
        if (faces == 3) all &= ~common;
        Silhouette& s = table[size_t(mask)];
        for (int k = 0; k < 8 && s.count < 6; k++) {
            if (all >> k & 1) s.corners[s.count++] = uint8_t(k);
        }
    }
    return table;
}();

double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec tocamera(const double* v) {
    return {float(dot3(v, view.right)), float(dot3(v, view.down)), float(dot3(v, view.forward))};
}

// Rounds to nearest with ties to even, as lrint does in the default rounding mode, for
// values held inside +-limit (NaN goes to -limit), so that wild coordinates stay defined.
// Where doubles are computed as doubles, adding and taking away 1.5 x 2^52 leaves one
// without fraction bits, which needs no library call in the drawing loop.
long nearestclamped(double v, double limit) {
    if (!(v > -limit)) v = -limit;
    if (v > limit) v = limit;
#if FLT_EVAL_METHOD == 0
    constexpr double magic = 6755399441055744.0;
    return long((v + magic) - magic);
#else
    return std::lrint(v);
#endif
}

// The cell of a voxel coordinate, about its floor: round(a - 0.5) with the subtraction in
// single precision like the rest of the camera-space work.
long cellof(float a) {
    return nearestclamped(a - 0.5f, 1e9);
}

// The direction table by component, so that the light table's loops run four or eight
// entries at a time.
alignas(32) float directionx[256], directiony[256], directionz[256];

void buildlighttable(const double axes[3][3], int tint, double shade) {
    float s[3];
    for (int i = 0; i < 3; i++) s[i] = float(axes[i][0] + axes[i][1] + axes[i][2]);
    float n = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    float light[3] = {0, 0, 0};
    if (n != 0) {
        for (int i = 0; i < 3; i++) light[i] = float(2 * shade) * s[i] / n;
    }
    int32_t intensity[256];
    for (int i = 0; i < 256; i++) {
        // The dot product is summed first and 256 added last; the float rounding of that
        // order decides the ties.
        float lit = light[0] * directionx[i] + light[1] * directiony[i] + light[2] * directionz[i];
        intensity[i] = int32_t(nearestclamped(256 + lit, 1e6));
    }
    const int32_t channels[3] = {tint & 255, tint >> 8 & 255, tint >> 16 & 255};  // blue, green, red
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < 256; i++) lighttable[i][c] = uint16_t(std::clamp(channels[c] * intensity[i], 0, 65535));
    }
}

uint32_t shaded(uint32_t colour, uint8_t normal) {
    const uint16_t* f = lighttable[normal];
    uint32_t blue = std::min(255u, ((colour & 255) * f[0]) >> 15);
    uint32_t green = std::min(255u, ((colour >> 8 & 255) * f[1]) >> 15);
    uint32_t red = std::min(255u, ((colour >> 16 & 255) * f[2]) >> 15);
    return (colour & 0xFF000000) | red << 16 | green << 8 | blue;
}

int32_t* depthat(uint32_t* pixel) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<uintptr_t>(pixel) + uintptr_t(view.depthoffset));
}

// A screen rectangle [x0, x1) x [y0, y1).
struct Box {
    long x0, x1, y0, y1;
};

// Writes colour at depth z over the box wherever z is strictly nearer.
void fill(Box box, int32_t z, uint32_t colour) {
    int64_t written = 0;
    // The width is worked out once, before the rows: inlined into the voxel walk, that lets
    // g++ run the pixel loop on one pointer, an instruction less for every pixel.
    const long n = box.x1 - box.x0;
    for (long y = box.y0; y < box.y1; y++) {
        uint32_t* pixel = reinterpret_cast<uint32_t*>(view.rows[y]) + box.x0;
        int32_t* depth = depthat(pixel);
        for (long i = 0; i < n; i++) {
            if (z < depth[i]) {
                depth[i] = z;
                pixel[i] = colour;
                written++;
            }
        }
    }
    voxelstats.rectangles++;
    voxelstats.pixels += written;
}

// Where a model stands in the world: its pivot, and the world extents of one voxel along
// the model's x, y and z axes.
struct Pose {
    double position[3];
    double axes[3][3];
};

// Picks the level of detail and scales the pose's axes to that level's voxels. q is about
// 1.15 over the projected size of one level-0 voxel in pixels, and each level doubles the
// voxels' size, so the walk down the chain stops at the first level whose scale is above
// q (or at the smallest): its voxels are near a pixel or larger.
const VoxelModel* chooselevel(const VoxelModel* m, Pose& pose, int& level) {
    double relative[3];
    for (int i = 0; i < 3; i++) relative[i] = pose.position[i] - view.position[i];
    double sum = 0;
    for (auto& axis : pose.axes) sum += dot3(axis, axis);
    double q = dot3(relative, view.forward) * view.izoom * 0x1p-19 / std::sqrt(sum);
    double scale = 1;
    level = 0;
    while (m->nextmip && q >= scale) {
        m = m->nextmip;
        scale *= 2;
        level++;
    }
    for (auto& axis : pose.axes) {
        for (double& c : axis) c *= scale;
    }
    return m;
}

// The corner of voxel (0, 0, 0) relative to the camera, in camera space. It is found in
// double precision, in the world, and only its offset from the camera goes to single
// precision.
Vec cameraorigin(const VoxelModel& m, const Pose& pose) {
    double origin[3];
    for (int i = 0; i < 3; i++) {
        double corner =
            pose.position[i] - (m.pivotx * pose.axes[0][i] + m.pivoty * pose.axes[1][i] + m.pivotz * pose.axes[2][i]);
        origin[i] = corner - view.position[i];
    }
    return tocamera(origin);
}

// A voxel cell of the chosen level.
struct Cell {
    long x, y, z;
};

// The cell that holds the camera: origin + a x + b y + c z = 0 solved by Cramer's rule.
// Axes that are linearly dependent (a model squashed flat) have no solution; cell 0 then
// stands in.
Cell cameracell(Vec x, Vec y, Vec z, Vec origin) {
    Vec ycrossz = cross(y, z);
    float det = dot(x, ycrossz);
    if (det == 0) return {0, 0, 0};
    Vec minus = origin * -1.0f;
    return {cellof(dot(minus, ycrossz) / det), cellof(dot(x, cross(minus, z)) / det),
            cellof(dot(x, cross(y, minus)) / det)};
}

// The chosen level in camera space, all the walk over its voxels needs. The first two
// components of the vectors are multiplied by the zoom, so that a point projects to
// (x / depth + cx, y / depth + cy); the third is the depth.
struct Projection {
    Vec x, y, z;     // one voxel's step along the model's x, y and z axes
    Vec origin;      // corner 0 of voxel (0, 0, 0)
    Vec corners[8];  // corner k of a voxel relative to its corner 0
    Cell camera;     // the cell that holds the camera
    float nearz;     // the least corner-0 depth at which a whole voxel is in front
};

// A camera-space vector with its first two components multiplied by the zoom.
Vec onscreen(Vec v) {
    return {v.x * view.zoom, v.y * view.zoom, v.d};
}

// The level's axes and origin taken to camera space, with the camera's cell, the corner
// offsets and the near limit worked out from them once for every voxel of the draw.
Projection project(const VoxelModel& m, const Pose& pose) {
    Vec xc = tocamera(pose.axes[0]), yc = tocamera(pose.axes[1]), zc = tocamera(pose.axes[2]);
    Vec oc = cameraorigin(m, pose);
    Projection p;
    p.camera = cameracell(xc, yc, zc, oc);
    p.x = onscreen(xc);
    p.y = onscreen(yc);
    p.z = onscreen(zc);
    p.origin = onscreen(oc);
    // Corner k sits at (k >> 2 & 1, k & 1, k >> 1 & 1) in (x, y, z), as the silhouettes
    // number them.
    for (int k = 0; k < 8; k++) p.corners[k] = p.y * float(k & 1) + p.z * float(k >> 1 & 1) + p.x * float(k >> 2 & 1);
    // An axis that points toward the camera brings the other corners nearer than corner 0.
    // Allowing for all of them, and for a small margin that keeps every corner's depth,
    // the divisor of its projection, away from zero, a voxel whose corner 0 is this deep
    // is wholly in front.
    p.nearz = 0.004f - (std::min(0.0f, xc.d) + std::min(0.0f, yc.d) + std::min(0.0f, zc.d));
    return p;
}

// Which face of a layer of voxels the camera sees: the lower one from a cell below the
// layer, the higher one from above, neither from inside it.
int facing(long camera, long layer, int lower, int higher) {
    return camera < layer ? lower : camera > layer ? higher : 0;
}

// The screen box of the corners that s lists, the voxel's corner 0 at corner, clipped to
// the frame; false when nothing of it is left.
bool screenbox(const Projection& p, Vec corner, const Silhouette& s, Box& box) {
    box = {view.width, 0, view.height, 0};
    for (int i = 0; i < s.count; i++) {
        Vec c = corner + p.corners[s.corners[i]];
        long sx = nearestclamped(c.x / c.d + view.cx + 0.5f, 1e9);
        long sy = nearestclamped(c.y / c.d + view.cy + 0.5f, 1e9);
        box.x0 = std::min(box.x0, sx);
        box.x1 = std::max(box.x1, sx);
        box.y0 = std::min(box.y0, sy);
        box.y1 = std::max(box.y1, sy);
    }
    box.x0 = std::max(box.x0, 0L);
    box.y0 = std::max(box.y0, 0L);
    box.x1 = std::min(box.x1, long(view.width));
    box.y1 = std::min(box.y1, long(view.height));
    return box.x0 < box.x1 && box.y0 < box.y1;
}

// Draws a voxel that turns the faces in mask to the camera, its corner 0 at corner: one
// rectangle around the outline of those faces, at the depth of the outline's first corner.
void drawvoxel(const Projection& p, Vec corner, unsigned mask, const Voxel& v) {
    const Silhouette& s = silhouettes[mask];
    Box box;
    if (!screenbox(p, corner, s, box)) return;
    float first = (corner + p.corners[s.corners[0]]).d;
    auto zval = int32_t(nearestclamped(first * view.izoom, INT32_MAX));
    fill(box, zval, shaded(v.colour, v.normal));
}

// Draws the voxels [v, end) of one column. base is where corner 0 of a voxel at z = 0
// would be; xybits are the faces the camera sees of the column's slice and row.
void drawcolumn(const Projection& p, Vec base, int xybits, const Voxel* v, const Voxel* end) {
    for (; v < end; v++) {
        unsigned mask = unsigned(xybits | facing(p.camera.z, v->z, VOXEL_LOWZ, VOXEL_HIGHZ)) & v->faces & 63;
        if (!mask) continue;  // no exposed face is turned to the camera
        Vec corner = base + p.z * float(v->z);
        // Part of the voxel may lie behind the camera, where the projection breaks down.
        if (corner.d < p.nearz) continue;
        drawvoxel(p, corner, mask, *v);
    }
}

// Walks the level's voxels in stored order, slice by slice and column by column, moving
// the corner-0 base one voxel's step at a time.
void drawvoxels(const VoxelModel& m, const Projection& p) {
    const Voxel* v = m.voxels;
    Vec slice = p.origin;
    for (int x = 0; x < m.sizex; x++, slice = slice + p.x) {
        int xbits = facing(p.camera.x, x, VOXEL_LOWX, VOXEL_HIGHX);
        Vec column = slice;
        for (int y = 0; y < m.sizey; y++, column = column + p.y) {
            int xybits = xbits | facing(p.camera.y, y, VOXEL_LOWY, VOXEL_HIGHY);
            const Voxel* end = v + m.columncounts[size_t(x) * size_t(m.sizey) + size_t(y)];
            drawcolumn(p, column, xybits, v, end);
            v = end;
        }
    }
}

}  // namespace

// The feature word goes unused: one plain drawing loop serves every processor, so every
// processor draws the same pixels.
void initvoxeldirections(unsigned) {
    for (int i = 0; i < 255; i++) {
        float z = float(i) * (2.0f / 255.0f) - 254.0f / 255.0f;
        float r = std::sqrt(1 - z * z);
        double angle = i * 2.3999632297286535;
        voxeldirections[i][0] = r * float(std::cos(angle));
        voxeldirections[i][1] = r * float(std::sin(angle));
        voxeldirections[i][2] = z;
    }
    voxeldirections[255][0] = voxeldirections[255][1] = voxeldirections[255][2] = 0;
    for (int i = 0; i < 256; i++) {
        directionx[i] = voxeldirections[i][0];
        directiony[i] = voxeldirections[i][1];
        directionz[i] = voxeldirections[i][2];
    }
    std::fill(std::begin(modelbuckets), std::end(modelbuckets), -1);
}

void setvoxelviewd(FrameTarget frame, intptr_t depthoffset, const double* position, const double* right,
                   const double* down, const double* forward, float cx, float cy, float zoom) {
    bool usable = frame.base && frame.width > 0 && frame.height > 0;
    view.width = usable ? frame.width : 0;
    view.height = usable ? std::min(frame.height, MAXROWS) : 0;
    view.depthoffset = depthoffset;
    std::memcpy(view.position, position, sizeof view.position);
    std::memcpy(view.right, right, sizeof view.right);
    std::memcpy(view.down, down, sizeof view.down);
    std::memcpy(view.forward, forward, sizeof view.forward);
    view.cx = cx;
    view.cy = cy;
    view.zoom = zoom;
    view.izoom = 1048576 / zoom;
    auto* base = static_cast<uint8_t*>(frame.base);
    for (int row = 0; row <= view.height; row++) view.rows[row] = base + intptr_t(row) * frame.pitch;
}

void setvoxelview(FrameTarget frame, intptr_t depthoffset, const float* position, const float* right,
                  const float* down, const float* forward, float cx, float cy, float zoom) {
    double p[3], r[3], d[3], f[3];
    for (int i = 0; i < 3; i++) {
        p[i] = position[i];
        r[i] = right[i];
        d[i] = down[i];
        f[i] = forward[i];
    }
    setvoxelviewd(frame, depthoffset, p, r, d, f, cx, cy, zoom);
}


void drawvoxelmodel(VoxelModel* m, double px, double py, double pz, double xx, double xy, double xz,
                    double zx, double zy, double zz, double yx, double yy, double yz, int tint,
                    double shade) {
    if (!m || view.width <= 0) return;
    Pose pose = {{px, py, pz}, {{xx, xy, xz}, {yx, yy, yz}, {zx, zy, zz}}};
    int level;
    const VoxelModel* chosen = chooselevel(m, pose, level);
    Projection p = project(*chosen, pose);
    buildlighttable(pose.axes, tint, shade);
    drawvoxels(*chosen, p);
    voxelstats.voxels += chosen->voxelcount;
    voxelstats.level = level;
}
