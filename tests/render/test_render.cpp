#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/render/depthshade.h"
#include "game/render/render.h"
#include "scene.h"

namespace {

constexpr double PI = std::numbers::pi;

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fogcolour = 0;
        buildtesttables();
        fillduct(256, 0x406080);
        for (auto& gate : gatetexture)
            for (auto& row : gate)
                for (auto& texel : row) texel = 0;  // all holes: no gate in the way
        gatepicture = 0;
        gaterotation = 0;
        cpucount = 1;
        cpufeatures = 0;
    }
    const PolarEntry& entry(int a, int r) const { return polarcolumns[size_t(a) * columnlength + r]; }
};

TEST_F(RenderTest, DepthShadePackedMatchesBytewiseAndKeepsEnds) {
    fogcolour = 0x203040;
    buildtesttables();
    const uint32_t colours[] = {0, 0xFFFFFFFF, 0x12345678, 0x80FF7F01, 0x00FFFFFF, 0xFF000000};
    for (uint32_t colour : colours) {
        for (int k = 0; k < 2048; k += 7) ASSERT_EQ(depthshade(colour, k), depthshadeplain(colour, k)) << k;
        EXPECT_EQ(depthshade(colour, 0), colour);
        EXPECT_EQ(depthshade(colour, 2047), 0x203040u) << "the far end is the fog colour";
    }
}

TEST_F(RenderTest, FastColumnCentreIsFogAtTheDeepestDepth) {
    fogcolour = 0x112233;
    TestFrame frame(160, 120);
    renderfast();
    for (int a = 0; a < 1024; a++) {
        ASSERT_EQ(entry(a, 0).colour, 0x112233u);
        ASSERT_EQ(entry(a, 0).depth, slicedepth[2048]);
    }
    EXPECT_EQ(frame.pixel(80, 60), 0x112233u);
    EXPECT_EQ(frame.depth(80, 60), slicedepth[2048]);
    // The wall closes in toward the centre: depth never grows outward along a column.
    for (int a = 0; a < 1024; a += 31)
        for (int r = 1; r < edgeradius[a]; r++) ASSERT_LE(entry(a, r).depth, entry(a, r - 1).depth);
}

TEST_F(RenderTest, FastNarrowingHidesTheWideningBehindIt) {
    // Near wall at 300, a short narrowing to 128, then the wall widens to 383.
    for (int c = 0; c < 1024; c++) setductcolumn(c, c < 200 ? 300 : c < 210 ? 128 : 383, 0x406080);
    TestFrame frame(320, 240);
    renderfast();
    ASSERT_EQ(firstslice, 0);
    bool narrowingseen = false;
    bool farwallseen = false;
    for (int a = 0; a < 1024; a += 3) {
        for (int r = 0; r < edgeradius[a]; r++) {
            const int32_t d = entry(a, r).depth;
            if (d >= slicedepth[200] && d <= slicedepth[209]) narrowingseen = true;
            if (d > slicedepth[700] && d < slicedepth[2048]) farwallseen = true;
            // The widened wall from 210 on is hidden behind the narrowing until it is three
            // times as far away (383 / 128).
            ASSERT_FALSE(d >= slicedepth[210] && d <= slicedepth[600]) << a << " " << r;
        }
    }
    EXPECT_TRUE(narrowingseen);
    EXPECT_TRUE(farwallseen);
}

TEST_F(RenderTest, FastGateOnTheBoundaryCoversTheScreenAtItsNearestDepth) {
    for (auto& row : gatetexture[1])
        for (auto& texel : row) texel = 0xFF5A6B7C;
    gatepicture = 1;
    TestFrame frame(200, 150);
    camerapos = {0, 0, 0};  // exactly on a segment boundary, roll 0
    renderfast();
    const int32_t nearest = int32_t(std::lrint(131072.0 / zoom)) * -255;
    for (int y = 0; y < frame.height; y++) {
        for (int x = 0; x < frame.width; x++) {
            ASSERT_EQ(frame.pixel(x, y), 0xFF5A6B7Cu) << x << "," << y;
            ASSERT_EQ(frame.depth(x, y), nearest) << x << "," << y;
        }
    }
}

TEST_F(RenderTest, FastGateHolesShowTheWallAndSolidRingsHideIt) {
    // Gate 0: open up to 25 units from the axis, solid (alpha 128, 16 units thick) beyond;
    // its front face 64 units ahead, its back face 48.
    for (auto& row : gatetexture[0])
        for (int j = 0; j < 1024; j++) row[j] = j < 100 ? 0 : 0x80808080;
    TestFrame frame(200, 150);
    camerapos = {0, 0, float(512 * PI - 64)};
    renderfast();
    const int32_t step = int32_t(std::lrint(131072.0 / zoom));
    // The hole's edge at the front face and at the back face; between them its side shows.
    const double front = 25 * zoom / 64, back = 25 * zoom / 48;
    bool gateseen = false;
    for (int y = 0; y < frame.height; y++) {
        for (int x = 0; x < frame.width; x++) {
            const double d = std::hypot(x - 100.0, y - 75.0);
            if (d < front - 3) {
                ASSERT_GT(frame.depth(x, y), step * 512) << x << "," << y;
            }
            if (d > back + 3) {
                gateseen = true;
                ASSERT_TRUE(frame.depth(x, y) == step * 384 || frame.depth(x, y) == step * 512) << x << "," << y;
                ASSERT_EQ(frame.pixel(x, y), depthshade(0x80808080, int(std::lrint(384 / (2 * PI)))));
            }
        }
    }
    EXPECT_TRUE(gateseen);
}

// Every pixel shows the duct angle of its direction, for any roll, any frame size (odd ones
// too, and a changed size in the same run) and either row writer.
TEST_F(RenderTest, FastPixelsLookAlongTheirAngle) {
    for (int c = 0; c < 1024; c++)
        for (int a = 0; a < 1024; a++) ducttexture[a][c] = uint32_t(a) | 0x80u << 24;
    for (auto& lanes : shadescale)
        for (auto& lane : lanes) lane = 256;  // no darkening: the colour is the angle
    struct Case {
        int width, height, threads;
        double roll;
    };
    const Case cases[] = {{160, 120, 1, 0.0}, {160, 120, 4, 0.0}, {101, 77, 1, 0.7}, {101, 77, 4, 0.7},
                          {64, 200, 4, -2.5}, {160, 120, 1, 3.0}};
    for (const Case& c : cases) {
        cpucount = c.threads;
        TestFrame frame(c.width, c.height);
        cameraright = {float(std::cos(c.roll)), float(-std::sin(c.roll)), 0};
        cameradown = {float(std::sin(c.roll)), float(std::cos(c.roll)), 0};
        camerapos = {30, -20, 1000};
        renderfast();
        EXPECT_EQ(camerapos.x, 0);
        EXPECT_EQ(camerapos.y, 0);
        // The border pixels of an odd-sized frame lie on the edge that the columns' reach is
        // measured to, and may round out of it.
        const int oddborder = (c.width | c.height) & 1;
        for (int y = oddborder; y < c.height - oddborder; y++) {
            for (int x = oddborder; x < c.width - oddborder; x++) {
                // The right and bottom halves mirror the quarter table about the centre
                // pixel's edge, so they look along their mirror image's direction.
                const double sx = x < c.width / 2 ? x : c.width - 1 - x;
                const double sy = y < c.height / 2 ? y : c.height - 1 - y;
                const double dx = (sx - screencentrex) * (x < c.width / 2 ? 1 : -1);
                const double dy = (sy - screencentrey) * (y < c.height / 2 ? 1 : -1);
                if (std::hypot(dx, dy) < 16) continue;  // the fog in the distance
                double angle = (std::atan2(dy, dx) - c.roll) * 1024 / (2 * PI);
                const int shown = int(frame.pixel(x, y) & 1023);
                const double off = std::remainder(shown - angle, 1024.0);
                ASSERT_LT(std::fabs(off), 1.6) << c.width << "x" << c.height << " threads " << c.threads << " roll " << c.roll << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(RenderTest, FastStreamingRowsMatchPlainRows) {
    std::vector<uint32_t> plain;
    for (int threads : {1, 4}) {
        cpucount = threads;
        TestFrame frame(150, 90);
        camerapos = {0, 0, 321};
        renderfast();
        std::vector<uint32_t> both = frame.pixels;
        for (int y = 0; y < frame.height; y++)
            for (int x = 0; x < frame.width; x++) both.push_back(uint32_t(frame.depth(x, y)));
        if (threads == 1)
            plain = both;
        else
            EXPECT_EQ(both, plain);
    }
}

// A constant-radius duct seen along the axis: each ray leaves the duct at the first step
// whose point lies outside, wherever the march starts from.
TEST_F(RenderTest, CastRaysStopWhereTheyLeaveTheDuct) {
    TestFrame frame(120, 90);
    camerapos = {10, -5, 100};
    rendercast();
    EXPECT_EQ(vanishingx, 60);
    EXPECT_EQ(vanishingy, 45);
    const double s = 1048576.0 / zoom;
    const int32_t unit = int32_t(std::lrint(s));
    const int32_t ox = int32_t(std::lrint(10 * 1048576.0)), oy = int32_t(std::lrint(-5 * 1048576.0));
    const int32_t rx = int32_t(std::lrint(s)), dy = int32_t(std::lrint(s));
    const int64_t limit = int64_t(256) * 256 * 256;
    for (int y = 0; y < frame.height; y++) {
        for (int x = 0; x < frame.width; x++) {
            const int32_t dirx = (x - 60) * rx, diry = (y - 45) * dy;
            int n = 1;
            while (n < 2047) {
                const int64_t xs = (ox + int64_t(n) * dirx) >> 16, ys = (oy + int64_t(n) * diry) >> 16;
                if (xs * xs + ys * ys >= limit) break;
                n++;
            }
            ASSERT_EQ(frame.depth(x, y), n * unit) << x << "," << y;
            ASSERT_EQ(frame.pixel(x, y), depthshade(0x406080 | 128u << 24, n)) << x << "," << y;
        }
    }
    // The axis ray never leaves: it ends dark at the last step.
    EXPECT_EQ(frame.depth(60, 45), 2047 * unit);
    EXPECT_EQ(frame.pixel(60, 45), 0u);
}

TEST_F(RenderTest, CastVanishingPointClampsWhenLookingAcross) {
    TestFrame frame(120, 90);
    cameraforward = {1, 0, 0};
    cameraright = {0, 0, -1};
    cameradown = {0, 1, 0};
    rendercast();
    EXPECT_EQ(vanishingx, 0);
    EXPECT_EQ(vanishingy, 45);
    cameraright = {0, 0, 1};
    cameraforward = {-1, 0, 0};
    rendercast();
    EXPECT_EQ(vanishingx, 119);
    for (int y = 0; y < frame.height; y++)
        for (int x = 0; x < frame.width; x++) ASSERT_NE(frame.pixel(x, y), 0xDEADBEEFu);
}

int radiusofrow(int a) { return int(std::lrint(260 + 100 * std::sin(a * 3 * 2 * PI / 1024))); }

TEST_F(RenderTest, CastFollowsTheWallAroundTheDuct) {
    // Each angle row of the duct has its own colour and radius: the colour a pixel shows must
    // be the row of its direction, and the step count must match that row's radius.
    for (int a = 0; a < 1024; a++)
        for (int c = 0; c < 1024; c++) {
            const int radius = radiusofrow(a);
            ducttexture[a][c] = uint32_t(a) | uint32_t(radius - 128) << 24;
            ductradiussq[a][c] = radius * radius * 256;
        }
    for (auto& lanes : shadescale)
        for (auto& lane : lanes) lane = 256;
    TestFrame frame(100, 100);
    rendercast();
    for (int y = 0; y < frame.height; y += 3) {
        for (int x = 0; x < frame.width; x += 3) {
            const double dx = x - 50.0, dy = y - 50.0;
            if (std::hypot(dx, dy) < 3) continue;
            const double angle = std::atan2(dy, dx) * 1024 / (2 * PI);
            const int shown = int(frame.pixel(x, y) & 1023);
            ASSERT_LT(std::fabs(std::remainder(shown - angle, 1024.0)), 1.5) << x << "," << y;
            // Along the ray the sector may flicker to a neighbour's near its edge, so the
            // wall it left through is that of the shown row or of one beside it.
            const double perstep = std::hypot(dx, dy) / zoom;
            const double reach = frame.depth(x, y) / std::lrint(1048576.0 / zoom) * perstep;
            const int low = std::min({radiusofrow(shown - 1), radiusofrow(shown), radiusofrow(shown + 1)});
            const int high = std::max({radiusofrow(shown - 1), radiusofrow(shown), radiusofrow(shown + 1)});
            if (reach < 2000 * perstep) {
                ASSERT_GE(reach, low - 0.1) << x << "," << y;
                ASSERT_LE(reach, high + perstep + 0.1) << x << "," << y;
            }
        }
    }
}

TEST_F(RenderTest, DepthBufferSitsBesideTheFrame) {
    TestFrame frame(33, 17);
    for (int y : {0, 16}) {
        for (int x : {0, 32}) {
            const uintptr_t p = reinterpret_cast<uintptr_t>(&frame.pixels[size_t(y) * 33 + x]) + depthoffset;
            EXPECT_GE(p, reinterpret_cast<uintptr_t>(depthbuffer));
            EXPECT_LE(p + 4, reinterpret_cast<uintptr_t>(depthbuffer) + 33 * 4 * 17 + 256);
            EXPECT_EQ((reinterpret_cast<uintptr_t>(&frame.pixels[size_t(y) * 33 + x]) ^ p) & 255, 128u);
        }
    }
}

}  // namespace
