// The game's four voxel models, sculpted from simple solids in a dense grid and stored as
// ".vsm" files of their surface voxels.
//
// Model axes as the game draws them: x runs along the object's right (across the wings),
// y along its forward vector, which points from the head back to the tail (the player's
// bird is seen from behind, the creatures head-on), and z along its down vector (z = 0 is
// the top of the model).
#include <cmath>
#include <cstring>

#include "assets.h"
#include "voxel/voxel.h"

namespace {

// A dense block of voxels; colour 0 inside `solid` is a black voxel, not an empty one.
struct Grid {
    int sx, sy, sz;
    std::vector<uint32_t> colour;
    std::vector<uint8_t> solid;

    Grid(int x, int y, int z) : sx(x), sy(y), sz(z), colour(size_t(x * y * z)), solid(size_t(x * y * z)) {}

    size_t index(int x, int y, int z) const { return (size_t(x) * size_t(sy) + size_t(y)) * size_t(sz) + size_t(z); }
    bool inside(int x, int y, int z) const { return x >= 0 && y >= 0 && z >= 0 && x < sx && y < sy && z < sz; }
    bool filled(int x, int y, int z) const { return inside(x, y, z) && solid[index(x, y, z)]; }

    // Fills every voxel whose centre satisfies the shape with the colour it gives.
    template <class Shape, class Paint>
    void carve(Shape shape, Paint paint) {
        for (int x = 0; x < sx; x++) {
            for (int y = 0; y < sy; y++) {
                for (int z = 0; z < sz; z++) {
                    float cx = float(x) + 0.5f, cy = float(y) + 0.5f, cz = float(z) + 0.5f;
                    if (!shape(cx, cy, cz)) continue;
                    solid[index(x, y, z)] = 1;
                    colour[index(x, y, z)] = paint(cx, cy, cz);
                }
            }
        }
    }

    // Recolours the filled voxels whose centre satisfies the shape.
    template <class Shape, class Paint>
    void paint(Shape shape, Paint paint) {
        for (size_t i = 0; i < solid.size(); i++) {
            if (!solid[i]) continue;
            int z = int(i % size_t(sz)), y = int(i / size_t(sz) % size_t(sy)), x = int(i / size_t(sz * sy));
            float cx = float(x) + 0.5f, cy = float(y) + 0.5f, cz = float(z) + 0.5f;
            if (shape(cx, cy, cz)) colour[i] = paint(cx, cy, cz);
        }
    }
};

auto solidcolour(uint32_t c) {
    return [c](float, float, float) { return c; };
}

float square(float v) {
    return v * v;
}

bool inellipsoid(float x, float y, float z, float cx, float cy, float cz, float rx, float ry, float rz) {
    return square((x - cx) / rx) + square((y - cy) / ry) + square((z - cz) / rz) <= 1;
}

// A small deterministic variation of a colour, so that large areas are not flat.
uint32_t mottle(uint32_t c, float x, float y, float z, int amount) {
    uint32_t h = uint32_t(int(x)) * 73856093u ^ uint32_t(int(y)) * 19349663u ^ uint32_t(int(z)) * 83492791u;
    h = (h ^ (h >> 13)) * 0x5BD1E995u;
    int delta = int((h >> 16) % uint32_t(2 * amount + 1)) - amount;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int channel = int(c >> shift & 255) + delta;
        out |= uint32_t(channel < 0 ? 0 : channel > 255 ? 255 : channel) << shift;
    }
    return out;
}

// Mixes a toward b by t in 0..1.
uint32_t blend(uint32_t a, uint32_t b, float t) {
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        float ca = float(a >> shift & 255), cb = float(b >> shift & 255);
        out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

// The direction-table entry nearest to a voxel's outward normal, estimated from the empty
// cells around it (everything outside the grid is empty). Where those balance out, as in
// a sheet one voxel thin, the exposed faces decide.
uint8_t normalindex(const Grid& g, int x, int y, int z, uint8_t faces) {
    float n[3] = {0, 0, 0};
    for (int dx = -2; dx <= 2; dx++) {
        for (int dy = -2; dy <= 2; dy++) {
            for (int dz = -2; dz <= 2; dz++) {
                if (dx * dx + dy * dy + dz * dz > 6 || g.filled(x + dx, y + dy, z + dz)) continue;
                n[0] += float(dx);
                n[1] += float(dy);
                n[2] += float(dz);
            }
        }
    }
    for (int f = 0; f < 6 && n[0] == 0 && n[1] == 0 && n[2] == 0; f++) {
        if (faces >> f & 1) n[f / 2] = f % 2 ? 1.0f : -1.0f;
    }
    int best = 0;
    float bestdot = -1e30f;
    for (int i = 0; i < 255; i++) {
        const float* d = voxeldirections[i];
        float dot = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        if (dot > bestdot) {
            bestdot = dot;
            best = i;
        }
    }
    return uint8_t(best);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

void putfloat(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(out, bits);
}

// The ".vsm" file of the grid's surface voxels, pivoted at the grid's centre.
std::vector<uint8_t> encode(const Grid& g) {
    std::vector<uint8_t> voxels;
    std::vector<int32_t> slicecounts;
    std::vector<uint16_t> columncounts;
    for (int x = 0; x < g.sx; x++) {
        int32_t slice = 0;
        for (int y = 0; y < g.sy; y++) {
            uint16_t column = 0;
            for (int z = 0; z < g.sz; z++) {
                if (!g.filled(x, y, z)) continue;
                const int neighbours[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
                uint8_t faces = 0;
                for (int f = 0; f < 6; f++) {
                    const int* d = neighbours[f];
                    if (!g.filled(x + d[0], y + d[1], z + d[2])) faces |= uint8_t(1 << f);
                }
                if (!faces) continue;
                put32(voxels, g.colour[g.index(x, y, z)] & 0x00FFFFFF);
                voxels.push_back(uint8_t(z));
                voxels.push_back(uint8_t(z >> 8));
                voxels.push_back(faces);
                voxels.push_back(normalindex(g, x, y, z, faces));
                column++;
            }
            columncounts.push_back(column);
            slice += column;
        }
        slicecounts.push_back(slice);
    }

    std::vector<uint8_t> file = {'V', 's', 'm', 'l'};
    put32(file, uint32_t(g.sx));
    put32(file, uint32_t(g.sy));
    put32(file, uint32_t(g.sz));
    putfloat(file, float(g.sx) * 0.5f);
    putfloat(file, float(g.sy) * 0.5f);
    putfloat(file, float(g.sz) * 0.5f);
    put32(file, uint32_t(voxels.size() / 8));
    file.insert(file.end(), voxels.begin(), voxels.end());
    for (int32_t s : slicecounts) put32(file, uint32_t(s));
    for (uint16_t c : columncounts) {
        file.push_back(uint8_t(c));
        file.push_back(uint8_t(c >> 8));
    }
    return file;
}

// A bird with spread wings: 32 voxels across the wings, 40 from beak to tail, 16 high.
Grid bird() {
    Grid g(32, 40, 16);
    const float mid = 16;
    const uint32_t back = 0x3D6FD0, belly = 0xEEDDB4, wing = 0x2F5CB8, feather = 0xF2F2F2;
    const uint32_t tail = 0x284C9C, beak = 0xF5A623, eye = 0xFFFFFF, pupil = 0x141414;

    // Body and head: blue above, cream below.
    auto plumage = [&](float x, float y, float z) {
        return mottle(z > 8.5f + 0.08f * (y - 20) ? belly : back, x, y, z, 6);
    };
    g.carve([&](float x, float y, float z) { return inellipsoid(x, y, z, mid, 21, 8, 5.5f, 11, 5); }, plumage);
    g.carve([&](float x, float y, float z) { return inellipsoid(x, y, z, mid, 8.5f, 6.5f, 4.6f, 4.6f, 4.4f); },
            plumage);

    // Beak: a cone pointing forward from the face, slightly drooping.
    g.carve(
        [&](float x, float y, float z) {
            if (y < 0.5f || y > 5.5f) return false;
            float r = 0.4f * (y - 0.5f) + 0.3f;
            return square(x - mid) + square(z - (7.6f - 0.1f * (5.5f - y))) <= r * r;
        },
        solidcolour(beak));

    // Eyes on both sides of the head, each a white disc with a dark pupil.
    for (float side : {-1.0f, 1.0f}) {
        float ex = mid + side * 3.9f;
        g.paint([&](float x, float y, float z) { return inellipsoid(x, y, z, ex, 7.0f, 5.2f, 1.6f, 1.9f, 1.9f); },
                solidcolour(eye));
        g.paint([&](float x, float y, float z) { return inellipsoid(x, y, z, ex, 6.5f, 5.0f, 1.6f, 1.0f, 1.0f); },
                solidcolour(pupil));
    }

    // Wings: two slabs swept back toward the tips, raised in a shallow V and tilted with
    // the leading edge up, so that their upper side shows from behind; pale flight
    // feathers along the trailing edge.
    auto wingspan = [&](float x, float y, float z, bool* edge) {
        float u = std::fabs(x - mid);
        if (u < 4 || u > 16) return false;
        float t = (u - 4) / 12;
        float lead = 13 + 6 * t * t;
        float trail = 27 - 1.5f * t - 7 * t * t * t * t;
        float centre = 7.5f - 4.5f * t + 0.28f * (y - 20);
        float half = 1.3f - 0.4f * t;
        if (y < lead || y > trail || std::fabs(z - centre) > half) return false;
        if (edge) *edge = y > trail - 2.5f && (int(u) % 3 != 0 || t > 0.9f);
        return true;
    };
    g.carve([&](float x, float y, float z) { return wingspan(x, y, z, nullptr); },
            [&](float x, float y, float z) {
                bool edge = false;
                wingspan(x, y, z, &edge);
                return edge ? mottle(feather, x, y, z, 8) : mottle(wing, x, y, z, 6);
            });

    // Tail: a flat fan widening toward its end, with a pale band at the tip.
    g.carve(
        [&](float x, float y, float z) {
            float half = 2 + 0.4f * (y - 28);
            float end = 39.5f - 0.12f * square(x - mid);  // a rounded fan end
            if (y < 28 || y > end) return false;
            return std::fabs(x - mid) <= half && std::fabs(z - (7.6f + 0.25f * (y - 28))) <= 0.9f;
        },
        [&](float x, float y, float z) {
            float end = 39.5f - 0.12f * square(x - mid);
            return mottle(y > end - 1.5f ? feather : tail, x, y, z, 6);
        });
    return g;
}

// A rocket flying nose first: red nose cone and fins, white body, dark nozzle and a flame
// at the back, where the player sees it.
Grid rocket() {
    Grid g(12, 32, 12);
    const float mid = 6;
    const uint32_t nose = 0xE23B2E, body = 0xE8E8E8, band = 0xE23B2E, nozzle = 0x4A4A52;
    const uint32_t flamecore = 0xFFE070, flameedge = 0xFF7A1A;
    auto radial = [&](float x, float z) { return std::sqrt(square(x - mid) + square(z - mid)); };

    g.carve(
        [&](float x, float y, float z) {
            float r = radial(x, z);
            if (y < 0.5f || y > 25) return false;
            if (y < 8) return r <= 3.6f * std::sqrt((y - 0.5f) / 7.5f);  // ogive nose
            return r <= 3.6f;
        },
        [&](float x, float y, float z) {
            if (y < 8) return mottle(nose, x, y, z, 4);
            return mottle(y > 11 && y < 13 ? band : body, x, y, z, 4);
        });
    // Four fins in the x and z planes near the tail.
    g.carve(
        [&](float x, float y, float z) {
            if (y < 18 || y > 25.5f) return false;
            float reach = 3.6f + (y - 18) * 0.35f;
            bool inx = std::fabs(z - mid) < 0.75f && std::fabs(x - mid) <= reach;
            bool inz = std::fabs(x - mid) < 0.75f && std::fabs(z - mid) <= reach;
            return inx || inz;
        },
        solidcolour(band));
    g.carve([&](float x, float y, float z) { return y > 25 && y < 27.5f && radial(x, z) <= 2.6f; },
            solidcolour(nozzle));
    g.carve(
        [&](float x, float y, float z) {
            if (y < 27.5f) return false;
            return radial(x, z) <= 2.4f * (32 - y) / 4.5f;
        },
        [&](float x, float, float z) { return radial(x, z) < 1.3f ? flamecore : flameedge; });
    return g;
}

// An apple: a red, slightly flattened sphere with a dimple, a brown stem and a leaf.
Grid apple() {
    Grid g(28, 28, 30);
    const float mid = 14;
    const uint32_t skin = 0xD8262A, blush = 0xF0A030, stem = 0x6B4423, leaf = 0x3FA535;
    g.carve(
        [&](float x, float y, float z) {
            float r = std::sqrt(square(x - mid) + square(y - mid));
            float dimple = 3.0f * std::exp(-r * r / 12);
            return inellipsoid(x, y, z - dimple, mid, mid, 17.5f, 12.5f, 12.5f, 12) && z - dimple > 6;
        },
        [&](float x, float y, float z) {
            // A sunny side shading softly into the red.
            float sun = (x + y - 2 * mid) / 14 - (z - 10) / 24;
            return mottle(blend(skin, blush, 0.7f * sun), x, y, z, 8);
        });
    g.carve([&](float x, float y, float z) { return square(x - mid) + square(y - mid) <= 1.2f && z > 1 && z < 10; },
            solidcolour(stem));
    g.carve(
        [&](float x, float y, float z) {
            // A leaf lying out from the stem, tilted up toward its tip.
            float along = x - mid - 1;
            if (along < 0 || along > 9) return false;
            float width = 2.6f * std::sin(3.14159f * along / 9);
            return std::fabs(y - mid) <= width && std::fabs(z - (5.5f - 0.25f * along)) <= 0.8f;
        },
        [&](float x, float y, float z) { return mottle(leaf, x, y, z, 8); });
    return g;
}

// The aim line's dot: a round disc, two voxels deep along y, whose y voxels the game
// stretches eight times as long as its x and z voxels.
Grid dot() {
    Grid g(24, 2, 24);
    g.carve([](float x, float, float z) { return square(x - 12) + square(z - 12) <= 12 * 12; }, solidcolour(0xFFFFFF));
    return g;
}

}  // namespace

void assetmodels(std::vector<AssetMember>& members) {
    initvoxeldirections(0);
    members.push_back({"bird.vsm", encode(bird())});
    members.push_back({"rpg.vsm", encode(rocket())});
    members.push_back({"food.vsm", encode(apple())});
    members.push_back({"dot.vsm", encode(dot())});
}
