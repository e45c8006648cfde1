#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/render/depthshade.h"
#include "game/render/internals.h"
#include "reference.h"
#include "scene.h"
#include "shell/cpufeatures.h"

namespace {

constexpr double PI = std::numbers::pi;

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        plainscene();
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
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width; x++) {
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

// Every pixel reads an entry its column filled this frame, up to the screen's corners,
// whatever the frame's shape and roll: entries left from before would show through.
TEST_F(RenderTest, FastReachesEveryPixelOfTheFrame) {
    struct Shape {
        int width, height, rolls;
    };
    // Corners at a whole pixel distance from the centre; screens so flat that the reach changes
    // by hundreds of pixels from one column to the next, or that both corners of a side lie
    // between two columns (many rolls: only some put a pixel just past a column's edge).
    const Shape shapes[] = {{800, 600, 20}, {1000, 1001, 20}, {101, 77, 50}, {1003, 7, 200}, {2000, 3, 200}, {3, 1000, 200}};
    constexpr PolarEntry MARK{0xDEADBEEF, 0x7EADBEEF};
    cpucount = 4;
    for (const Shape& shape : shapes) {
        TestFrame frame(shape.width, shape.height);
        for (int turn = 0; turn < shape.rolls; turn++) {
            const double roll = turn * (14.6 / shape.rolls);
            cameraright = {float(std::cos(roll)), float(-std::sin(roll)), 0};
            cameradown = {float(std::sin(roll)), float(std::cos(roll)), 0};
            renderfast();  // sizes the columns
            std::fill(polarcolumns.begin(), polarcolumns.end(), MARK);
            std::fill(frame.pixels.begin(), frame.pixels.end(), 0u);
            renderfast();
            for (int y = 0; y < shape.height; y++)
                for (int x = 0; x < shape.width; x++)
                    ASSERT_TRUE(frame.pixel(x, y) != MARK.colour && frame.depth(x, y) != MARK.depth)
                        << shape.width << "x" << shape.height << " roll " << roll << " at " << x << "," << y;
        }
    }
}

TEST_F(RenderTest, FastFrameIsTheSameOnAnyNumberOfThreads) {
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
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0xDEADBEEFu);  // the first render wrote every pixel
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
    // Every pixel: the centre row and column look exactly along sector edges, where the
    // edge test alone cannot tell an edge's own side of the axis from the opposite one.
    for (int y = 0; y < frame.height; y++) {
        for (int x = 0; x < frame.width; x++) {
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

// A wall that swells and narrows around and along the duct, and gates of rings, bars and
// holes with solidity that varies across them.
void bumpyworld() {
    for (int a = 0; a < MAPSIZE; a++) {
        for (int c = 0; c < MAPSIZE; c++) {
            const double wave = std::sin(c * 0.05 + a * 0.013) * std::cos(a * 0.031) + 0.3 * std::sin(c * 0.4 - a * 0.2);
            const int radius = std::clamp(int(250 + 100 * wave), 128, 383);
            ducttexture[a][c] = (0x405060u + uint32_t((a * 7 + c * 3) & 0x3F) * 0x010103u) | uint32_t(radius - 128) << 24;
            ductradius[a][c] = radius;
            ductradiussq[a][c] = radius * radius * 256;
        }
    }
    for (int g = 0; g < 2; g++) {
        for (int a = 0; a < MAPSIZE; a++) {
            for (int j = 0; j < MAPSIZE; j++) {
                const bool hole = j < 120 + 60 * g || ((a / 48 + j / 90) & 1) == g;
                const uint32_t alpha = hole ? 0 : 1 + uint32_t(j * 3 + a) % 255;
                gatetexture[g][a][j] = alpha << 24 | (0x706050u + uint32_t(j & 0x1F) * 0x020201u);
            }
        }
    }
}

std::vector<int32_t> depthsof(const TestFrame& frame) {
    std::vector<int32_t> depths;
    for (int y = 0; y < frame.height; y++)
        for (int x = 0; x < frame.width; x++) depths.push_back(frame.depth(x, y));
    return depths;
}

TEST_F(RenderTest, FastMatchesAPlainTranscription) {
    bumpyworld();
    struct Pose {
        float z, roll, zoomfactor;
        int threads, picture, rotation;
        uint32_t features;
    };
    const double segment = 512 * PI;
    const Pose poses[] = {
        {100, 0, 1, 1, 0, 0, 0},
        {float(segment - 300), 0.4f, 1, 4, 1, 300, CPU_SSE},
        {float(segment - 20), -1.2f, 2.5f, 2, 0, -77, CPU_SSE},
        {float(segment + 1), 2.9f, 0.4f, 4, 1, 5, 0},
        {-5000, 0, 8, 1, 0, 1000, CPU_SSE},
        {float(segment - 7), 0.8f, 1.5f, 8, 1, 40, CPU_SSE},
    };
    const bool detected = fastwiderows;
    for (const Pose& pose : poses) {
        cpucount = pose.threads;
        cpufeatures = pose.features;
        gatepicture = pose.picture;
        gaterotation = pose.rotation;
        TestFrame frame(170, 131);
        zoom = screencentrex * pose.zoomfactor;
        auto render = [&](bool wide) {
            fastwiderows = wide;
            camerapos = {5, 5, pose.z};
            cameraright = {std::cos(pose.roll), -std::sin(pose.roll), 0};
            cameradown = {std::sin(pose.roll), std::cos(pose.roll), 0};
            renderfast();
        };
        render(false);
        const ReferenceFrame reference = referencefast();
        EXPECT_EQ(frame.pixels, reference.colours) << "z " << pose.z;
        EXPECT_EQ(depthsof(frame), reference.depths) << "z " << pose.z;
        // The rows eight pixels at a time, where the processor can.
        if (detected) {
            render(true);
            EXPECT_EQ(frame.pixels, reference.colours) << "z " << pose.z << " with AVX2";
            EXPECT_EQ(depthsof(frame), reference.depths) << "z " << pose.z << " with AVX2";
        }
    }
    fastwiderows = detected;
}

TEST_F(RenderTest, CastMatchesAPlainTranscription) {
    bumpyworld();
    struct Pose {
        Vec3 position;
        float roll, pitch, yaw, zoomfactor;
    };
    const Pose poses[] = {
        {{0, 0, 50}, 0, 0, 0, 1},
        {{60, -40, 900}, 0.3f, 0.1f, 0.35f, 1},
        {{-100, 80, -3000}, -0.8f, -0.4f, 0.2f, 2},
        {{150, 10, 20000}, 1.0f, 0.7f, -0.9f, 0.5f},
        {{0, 120, 777}, 0, 0, 1.5707964f, 1},  // looking across the duct
        {{-30, -30, 400}, 2.0f, 0.2f, 3.0f, 1},  // looking back along it
    };
    for (const Pose& pose : poses) {
        TestFrame frame(150, 110);
        zoom = screencentrex * pose.zoomfactor;
        camerapos = pose.position;
        rotateframe(pose.roll, pose.pitch, pose.yaw, &cameraright, &cameradown, &cameraforward);
        const ReferenceFrame reference = referencecast();
        // The rows shared among threads start every ray from the same hints as on one.
        for (int threads : {1, 2, 4}) {
            cpucount = threads;
            std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
            rendercast();
            EXPECT_EQ(frame.pixels, reference.colours) << "z " << pose.position.z << ", " << threads << " threads";
            EXPECT_EQ(depthsof(frame), reference.depths) << "z " << pose.position.z << ", " << threads << " threads";
        }
    }
}

// Wide frames, where the rows run far ahead of one another between two progress reports:
// the same pixels and depths on 1 to 8 threads, for views with the vanishing point inside
// the frame, at its edge and clamped to a corner.
TEST_F(RenderTest, CastFrameIsTheSameOnAnyNumberOfThreads) {
    bumpyworld();
    const struct {
        int width, height;
        float yaw, pitch;
    } views[] = {{640, 360, 0.2f, 0.1f}, {501, 283, 0.9f, -0.6f}, {320, 240, 1.5707964f, 0.3f}, {97, 400, -0.4f, 0}};
    for (const auto& v : views) {
        TestFrame frame(v.width, v.height);
        camerapos = {30, -20, 1234};
        rotateframe(0.3f, v.pitch, v.yaw, &cameraright, &cameradown, &cameraforward);
        std::vector<uint32_t> plain;
        for (int threads : {1, 2, 3, 4, 8}) {
            cpucount = threads;
            std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
            rendercast();
            std::vector<uint32_t> both = frame.pixels;
            for (int32_t d : depthsof(frame)) both.push_back(uint32_t(d));
            if (threads == 1)
                plain = both;
            else
                EXPECT_TRUE(both == plain) << v.width << "x" << v.height << " on " << threads << " threads";
        }
    }
}

// A deterministic run draws the same pictures on every processor: the frame with every feature
// this processor has (and FAST's eight-pixel rows where it can) is the frame with none.
TEST_F(RenderTest, EveryProcessorDrawsTheSameFrame) {
    bumpyworld();
    const bool detected = fastwiderows;
    struct Pose {
        Vec3 position;
        float roll, yaw, zoomfactor;
    };
    const Pose poses[] = {{{0, 0, 100}, 0, 0, 1}, {{0, 0, float(512 * PI - 20)}, -1.2f, 0, 2.5f},
                          {{0, 0, -5000}, 2.9f, 0, 0.4f}, {{60, -40, 900}, 0.3f, 0.35f, 1}};
    for (const Pose& pose : poses) {
        for (void (*render)() : {renderfast, rendercast}) {
            TestFrame frame(170, 131);
            auto draw = [&](uint32_t features, bool wide) {
                cpufeatures = features;
                fastwiderows = wide;
                zoom = screencentrex * pose.zoomfactor;
                camerapos = pose.position;
                cameraright = {1, 0, 0};  // the rotation turns the axes it is given
                cameradown = {0, 1, 0};
                cameraforward = {0, 0, 1};
                rotateframe(pose.roll, 0, pose.yaw, &cameraright, &cameradown, &cameraforward);
                render();
                return std::pair{frame.pixels, depthsof(frame)};
            };
            const auto plain = draw(0, false);
            EXPECT_EQ(draw(detectcpufeatures(), detected), plain) << "z " << pose.position.z;
        }
    }
    fastwiderows = detected;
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
