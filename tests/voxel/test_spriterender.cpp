// The sprite renderer, on small memory frames with their own depth buffer.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>

#include "modelbytes.h"

namespace {

// A frame of 32-bit pixels and a depth buffer of the same layout, viewed by a camera at
// the origin looking along +z with the projection centre in the middle.
struct Frame {
    int width, height;
    std::vector<uint32_t> pixels;
    std::vector<int32_t> depth;

    Frame(int w, int h, float zoom = 32) : width(w), height(h), pixels(size_t(w) * h, 0xDEADBEEF), depth(pixels.size(), INT32_MAX) {
        initvoxeldirections(0);
        float camera[3] = {0, 0, 0}, right[3] = {1, 0, 0}, down[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
        FrameTarget frame{pixels.data(), w * 4, w, h};
        intptr_t offset = reinterpret_cast<intptr_t>(depth.data()) - reinterpret_cast<intptr_t>(pixels.data());
        setvoxelview(frame, offset, camera, right, down, forward, float(w) * 0.5f, float(h) * 0.5f, zoom);
        voxelstats = {};
    }

    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int32_t depthat(int x, int y) const { return depth[size_t(y) * width + x]; }

    // The bounding box of the pixels that were written: x0, y0, x1, y1.
    std::array<int, 4> drawn() const {
        std::array<int, 4> box = {width, height, 0, 0};
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                if (at(x, y) == 0xDEADBEEF) continue;
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
            }
        }
        return box;
    }
};

// Draws m with its pivot at p and axes along the world's, each `size` long.
void draw(VoxelModel* m, double px, double py, double pz, double size = 1, int tint = 0x808080) {
    drawvoxelmodel(m, px, py, pz, size, 0, 0, 0, size, 0, 0, 0, size, tint, 48.0);
}

auto onevoxel(uint32_t colour, uint8_t faces = 63, uint8_t normal = VOXEL_UNLIT) {
    return modelfrom(modelbytes(1, 1, 1, {{0, 0, 0, colour, faces, normal}}));
}

TEST(Render, DirectionsSpiralOverTheSphere) {
    initvoxeldirections(0);
    EXPECT_FLOAT_EQ(voxeldirections[0][2], -254.0f / 255.0f);
    EXPECT_FLOAT_EQ(voxeldirections[254][2], 254.0f / 255.0f);
    EXPECT_FLOAT_EQ(voxeldirections[0][0], std::sqrt(1 - voxeldirections[0][2] * voxeldirections[0][2]));
    EXPECT_FLOAT_EQ(voxeldirections[1][0], std::sqrt(1 - voxeldirections[1][2] * voxeldirections[1][2]) *
                                               float(std::cos(2.3999632297286535)));
    for (int i = 0; i < 255; i++) {
        const float* d = voxeldirections[i];
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f) << i;
    }
    EXPECT_EQ(voxeldirections[255][0], 0.0f);
    EXPECT_EQ(voxeldirections[255][1], 0.0f);
    EXPECT_EQ(voxeldirections[255][2], 0.0f);
    // Every direction of the sphere is within about 9 degrees of an entry.
    float worst = 1;
    for (int k = 0; k < 2000; k++) {
        float z = -1 + 2 * (float(k) + 0.5f) / 2000, r = std::sqrt(1 - z * z), a = float(k) * 0.7f;
        float best = -1;
        for (int i = 0; i < 255; i++) {
            const float* d = voxeldirections[i];
            best = std::max(best, r * std::cos(a) * d[0] + r * std::sin(a) * d[1] + z * d[2]);
        }
        worst = std::min(worst, best);
    }
    EXPECT_GT(worst, std::cos(9 * 3.14159f / 180));
}

TEST(Render, OneVoxelIsItsVisibleFacesBoundingBox) {
    Frame f(64, 64);
    auto m = onevoxel(0x00336699);
    // The cube spans x 2.5..3.5, y -0.5..0.5, z 9.5..10.5 (model y is the depth): its
    // near face and its face toward lower x show. Corners project to x = round(32.5 + 32 x / z).
    draw(m.get(), 3, 0, 10);
    EXPECT_EQ(f.drawn(), (std::array{40, 31, 44, 34}));
    EXPECT_EQ(f.at(42, 32), 0x00336699u) << "tint 0x808080 and normal 255 keep the colour exactly";
    EXPECT_EQ(f.depthat(42, 32), std::lrint(9.5 * 1048576 / 32)) << "the depth of the first listed corner";
    EXPECT_EQ(voxelstats.rectangles, 1);
    EXPECT_EQ(voxelstats.pixels, 12);

    // Without its lower-x face bit only the near face outlines the rectangle.
    Frame g(64, 64);
    auto nox = onevoxel(0x00336699, 63 & ~VOXEL_LOWX);
    draw(nox.get(), 3, 0, 10);
    EXPECT_EQ(g.drawn(), (std::array{41, 31, 44, 34}));

    // Corners round to nearest with ties to even: a near face whose left edge projects to
    // x = 0 starts at round(32.5) = 32, one whose edge projects to x = 1 at round(33.5) = 34.
    for (auto [edge, first] : {std::pair{0.0, 32}, std::pair{9.5 / 32, 34}}) {
        Frame e(64, 64);
        draw(nox.get(), edge + 0.5, 0, 10);
        EXPECT_EQ(e.drawn()[0], first) << edge;
    }
}

TEST(Render, NothingForNullModelsOrHiddenFaces) {
    Frame f(64, 64);
    draw(nullptr, 0, 0, 10);
    auto nofaces = onevoxel(0x00FFFFFF, 0);
    draw(nofaces.get(), 0, 0, 10);
    // The camera sits in the voxel's cell along x and z and before it along y (the depth
    // axis here): only the near face could show, and this voxel has only the others.
    auto farfaces = onevoxel(0x00FFFFFF, 63 & ~VOXEL_LOWY);
    draw(farfaces.get(), 0, 0, 10);
    EXPECT_EQ(f.drawn(), (std::array{64, 64, 0, 0}));
    EXPECT_EQ(voxelstats.rectangles, 0);
}

TEST(Render, CameraCellRoundsInSinglePrecision) {
    // The camera lies 1e-9 voxels below the voxel's lower x plane: round(a - 0.5) in single
    // precision is round(-0.5) = 0, the voxel's own cell, so the lower x face stays out of
    // the mask. The visible faces are then the near one and the top one, whose first corner
    // is corner 0 on the near face.
    Frame f(64, 64);
    auto m = onevoxel(0x00FFFFFF);
    draw(m.get(), 0.5 + 1e-9, 2.5, 10);
    EXPECT_EQ(f.depthat(33, 40), std::lrint(9.5 * 1048576 / 32));
}

TEST(Render, LightAndTint) {
    initvoxeldirections(0);
    // The direction that faces the light best (the light comes from world (1, 1, 1)).
    int lit = 0;
    for (int i = 0; i < 255; i++) {
        const float* d = voxeldirections[i];
        const float* b = voxeldirections[lit];
        if (d[0] + d[1] + d[2] > b[0] + b[1] + b[2]) lit = i;
    }
    struct Case {
        uint32_t colour;
        uint8_t normal;
        int tint;
        uint32_t expected;
    } cases[] = {
        {0x00336699, VOXEL_UNLIT, 0x808080, 0x00336699},
        {0xAB336699, VOXEL_UNLIT, 0x808080, 0xAB336699},  // the top byte is carried through
        {0x00FFFFFF, uint8_t(lit), 0xFFFFFF, 0x00FFFFFF},  // saturates at 255
        {0x00FF8040, VOXEL_UNLIT, 0x400080, 0x007F0040},  // half red, no green, full blue
        {0x00808080, VOXEL_UNLIT, 0x000000, 0x00000000},
    };
    for (const Case& c : cases) {
        Frame f(64, 64);
        auto m = onevoxel(c.colour, 63, c.normal);
        draw(m.get(), 0, 0, 10, 1, c.tint);
        EXPECT_EQ(f.at(32, 32), c.expected) << std::hex << c.colour << " tint " << c.tint;
    }
    // With I = round(256 + 96 cos) about 352, a mid grey gets about 1.37 times brighter.
    Frame f(64, 64);
    auto m = onevoxel(0x00505050, 63, uint8_t(lit));
    draw(m.get(), 0, 0, 10);
    uint32_t blue = f.at(32, 32) & 255;
    EXPECT_GE(blue, 0x6Cu);
    EXPECT_LE(blue, 0x6Eu);
}

// The light factor I = round(256 + L . direction) of one voxel, read back through a blue
// channel of 255 under a tint of 128, which gives I - 1 exactly for I up to 256.
int litblue(double sx, double sy, double sz, double shade, uint8_t normal) {
    Frame f(64, 64);
    auto m = onevoxel(0x000000FF, 63, normal);
    // Model x along world x, its z (the columns) down the screen, its y into the depth.
    drawvoxelmodel(m.get(), 0, 0, 2, sx, 0, 0, 0, sz, 0, 0, 0, sy, 0x000080, shade);
    return int(f.at(32, 32));
}

TEST(Render, LightFactorRoundsTheDotProductPlus256) {
    // Orientations where adding 256 before the dot product is complete rounds the other way.
    struct Case {
        double sx, sy, sz, shade;
        uint8_t normal;
        int intensity;
    } cases[] = {
        {0.125, -0.875, -0.125, 48, 72, 250},
        {0.25, 1.25, 0.125, 48, 201, 188},
        {-0.5, 1.375, 0.5, -48, 129, 166},
        {-1.625, 0.875, 1, 48, 52, 166},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(litblue(c.sx, c.sy, c.sz, c.shade, c.normal), c.intensity - 1) << int(c.normal);
    }

    // Every direction, lit from either side, against the light vector L = 2 shade s / |s|
    // of the axis sums s.
    for (double shade : {48.0, -48.0, 20.0}) {
        const float s[3] = {0.75f, -1.25f, 0.5f};
        float n = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (int i = 0; i < 256; i++) {
            const float* d = voxeldirections[i];
            float lit = float(2 * shade) * s[0] / n * d[0] + float(2 * shade) * s[1] / n * d[1] +
                        float(2 * shade) * s[2] / n * d[2];
            long intensity = std::lrint(256 + lit);
            long expected = std::min(255L, (255 * 128 * intensity) >> 15);
            ASSERT_EQ(litblue(s[0], s[1], s[2], shade, uint8_t(i)), expected) << i << " shade " << shade;
        }
    }
}

TEST(Render, LevelOfDetailFollowsTheProjectedSize) {
    auto m = modelfrom(modelbytes(8, 8, 8, solidbox(8, 8, 8, 0x808080)));
    ASSERT_TRUE(m && m->nextmip && m->nextmip->nextmip && !m->nextmip->nextmip->nextmip);
    Frame f(64, 64);
    draw(m.get(), 0, 0, 10);  // one voxel about 3 pixels wide
    EXPECT_EQ(voxelstats.level, 0);
    EXPECT_EQ(voxelstats.voxels, m->voxelcount);
    draw(m.get(), 0, 0, 10000);
    EXPECT_EQ(voxelstats.level, 2) << "far away: the smallest mip";
    EXPECT_EQ(voxelstats.voxels, m->voxelcount + m->nextmip->nextmip->voxelcount);

    // q = depth * izoom / 2^19 / sqrt(3 size^2): level 1 from q = 1, level 2 from q = 2.
    double one = std::sqrt(3.0) * 524288 / 32768;
    struct Case {
        double depth;
        int level;
    } cases[] = {{one * 0.99, 0}, {one * 1.01, 1}, {one * 1.99, 1}, {one * 2.01, 2}};
    for (const Case& c : cases) {
        draw(m.get(), 0, 0, c.depth);
        EXPECT_EQ(voxelstats.level, c.level) << c.depth;
    }

    auto flat = modelfrom(modelbytes(2, 8, 8, solidbox(2, 8, 8, 0x808080)));
    draw(flat.get(), 0, 0, 1e6);
    EXPECT_EQ(voxelstats.level, 0) << "a model without mips always draws level 0";
}

TEST(Render, NearLimitTestsCornerZero) {
    // Corner 0 at depth 0.002 lies behind the near limit of 0.004 although the far corners
    // are in front: the voxel is skipped. At 0.01 it fills the whole frame.
    auto m = onevoxel(0x00FFFFFF);
    Frame f(16, 16);
    draw(m.get(), 0, 0, 0.502);
    EXPECT_EQ(f.drawn(), (std::array{16, 16, 0, 0}));
    draw(m.get(), 0, 0, 0.51);
    EXPECT_EQ(f.drawn(), (std::array{0, 0, 16, 16}));
}

TEST(Render, StrictDepthTest) {
    Frame f(64, 64);
    auto red = onevoxel(0x00FF0000), blue = onevoxel(0x000000FF);
    draw(red.get(), 0, 0, 10);
    draw(blue.get(), 0, 0, 10);
    EXPECT_EQ(f.at(32, 32), 0x00FF0000u) << "an equal depth keeps the first sprite";
    draw(blue.get(), 0, 0, 9);
    EXPECT_EQ(f.at(32, 32), 0x000000FFu) << "a nearer one wins";

    // A wall already nearer in the depth buffer hides the sprite.
    Frame g(64, 64);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 32; x++) g.depth[size_t(y) * 64 + size_t(x)] = 1000;
    }
    auto wide = modelfrom(modelbytes(8, 1, 1, solidbox(8, 1, 1, 0x00FFFFFF)));
    draw(wide.get(), 0, 0, 10);
    EXPECT_EQ(g.at(31, 32), 0xDEADBEEFu);
    EXPECT_EQ(g.at(32, 32), 0x00FFFFFFu);
}

TEST(Render, ClipsToTheFrameAndItsFirst1536Rows) {
    Frame f(4, 2000, 2000);
    auto m = onevoxel(0x00FFFFFF);
    draw(m.get(), 0, 0, 1);  // covers every row of the frame
    EXPECT_EQ(f.drawn(), (std::array{0, 0, 4, 1536}));
    EXPECT_EQ(voxelstats.pixels, 4 * 1536);
}

TEST(Render, DrawsRotatedAndMirroredModels) {
    // The same box seen through a mirrored model frame (a creature's axes) covers the
    // same pixels as through the plain one: the camera cell picks the visible faces.
    auto m = modelfrom(modelbytes(4, 6, 2, solidbox(4, 6, 2, 0x00FFFFFF)));
    Frame a(64, 64);
    drawvoxelmodel(m.get(), 0, 0, 20, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0x808080, 48);
    Frame b(64, 64);
    drawvoxelmodel(m.get(), 0, 0, 20, 1, 0, 0, 0, 1, 0, 0, 0, -1, 0x808080, 48);
    EXPECT_EQ(a.drawn(), b.drawn());
    EXPECT_EQ(a.pixels, b.pixels);
    // Turned a quarter about the vertical axis, the 4-wide, 6-deep box shows 6 wide.
    Frame c(64, 64);
    drawvoxelmodel(m.get(), 0, 0, 20, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0x808080, 48);
    auto box = c.drawn(), flat = a.drawn();
    EXPECT_GT(box[2] - box[0], flat[2] - flat[0]);
}

}  // namespace
