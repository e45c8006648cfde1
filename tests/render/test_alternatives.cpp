// BRUTE, SPLAT and NEW: what each draws, against FAST where they should agree, against plain
// transcriptions where they take short cuts, and at the limits of their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

#include "game/render/depthshade.h"
#include "game/render/internals.h"
#include "reference.h"
#include "scene.h"
#include "shell/shell.h"

namespace {

constexpr double PI = std::numbers::pi;

class AlternativesTest : public ::testing::Test {
protected:
    void SetUp() override {
        plainscene();
        fullscreenflag = 0;
        keydown[0x2A] = 0;
    }
};

// No darkening with distance: every mode shows its texels as they are.
void plainshading() {
    for (auto& lanes : shadescale)
        for (auto& lane : lanes) lane = 256;
    for (auto& lanes : shadefog)
        for (auto& lane : lanes) lane = 0;
}

std::vector<int32_t> depthsof(const TestFrame& frame) {
    std::vector<int32_t> depths;
    for (int y = 0; y < frame.height; y++)
        for (int x = 0; x < frame.width; x++) depths.push_back(frame.depth(x, y));
    return depths;
}

// BRUTE as written: every pixel of every triangle's box tested against the three edges.
std::vector<uint32_t> referencebrute() {
    const int width = frametarget.width, height = frametarget.height;
    std::vector<uint32_t> out(size_t(width) * height, fogcolour);
    struct Vertex {
        float depth;
        int32_t x, y;
    };
    Vertex strip[2][1026] = {};
    uint32_t colours[2][513] = {};
    const int zc = int(std::lrint(camerapos.z * (4 / PI) - 0.5));
    const int a0 = int(std::lrint(std::atan2(double(camerapos.y), double(camerapos.x)) * 1024 / (2 * PI))) & 1023;
    auto point = [](double v) { return int32_t(std::lrint(std::clamp(v, -536870912.0, 536870912.0))); };
    for (int sweep = 0; sweep < 2; sweep++) {
        for (int n = 0; n <= 2048; n++) {
            const int col = sweep == 0 ? zc - 2048 + n : zc + 2048 - n;
            const double zrel = col * PI / 4 - camerapos.z;
            auto part = [&](const Vec3& v) { return zrel * v.z - double(camerapos.x) * v.x - double(camerapos.y) * v.y; };
            const double tr = part(cameraright), td = part(cameradown), tf = part(cameraforward);
            for (int side = 0; side < 2; side++) {
                for (int j = 0; j < 513; j++) {
                    const int i = side == 0 ? a0 + 512 - j : a0 - 512 + j;
                    const double r = ductradius[i & 1023][col & 1023];
                    const double x = r * costable[i & 1023], y = r * sintable[i & 1023];
                    Vertex& v = strip[side][2 * j + (col & 1)];
                    const double d = x * cameraforward.x + y * cameraforward.y + tf;
                    v.depth = float(d);
                    if (!(v.depth > 0)) continue;
                    const double s = zoom / d;
                    v.x = point((x * cameraright.x + y * cameraright.y + tr) * s + screencentrex);
                    v.y = point((x * cameradown.x + y * cameradown.y + td) * s + screencentrey);
                    const uint32_t texel = ducttransposed[(sweep == 0 ? col : col + 1) & 1023][(i + side) & 1023];
                    colours[side][j] = depthshade(texel, std::abs(col - zc) & 2047);
                }
            }
            if (n == 0) continue;
            for (int side = 0; side < 2; side++) {
                const int flag = (side == 0 ? sweep == 1 : sweep == 0) ^ (col & 1);
                for (int i = 0; i < 1024; i++) {
                    const Vertex* t = &strip[side][i];
                    if (!(t[0].depth > 0 && t[1].depth > 0 && t[2].depth > 0)) continue;
                    const int x0 = std::max(0, std::min({t[0].x, t[1].x, t[2].x}));
                    const int x1 = std::min(width, std::max({t[0].x, t[1].x, t[2].x})) - 1;
                    const int y0 = std::max(0, std::min({t[0].y, t[1].y, t[2].y}));
                    const int y1 = std::min(height, std::max({t[0].y, t[1].y, t[2].y})) - 1;
                    for (int y = y0; y <= y1; y++) {
                        for (int x = x0; x <= x1; x++) {
                            bool all = true;
                            for (int e = 0; e < 3; e++) {
                                const Vertex &a = t[e], &b = t[(e + 1) % 3];
                                const int64_t v = (int64_t(x) - a.x) * (int64_t(b.y) - a.y) - (int64_t(y) - a.y) * (int64_t(b.x) - a.x);
                                all = all && (((i ^ flag) & 1) == 0 ? v >= 0 : v <= 0);
                            }
                            if (all) out[size_t(y) * width + x] = colours[side][i / 2];
                        }
                    }
                }
            }
        }
    }
    return out;
}

// A wall that swells and narrows along the duct and around it, in bands of colour.
void bandedworld() {
    for (int a = 0; a < MAPSIZE; a++) {
        for (int c = 0; c < MAPSIZE; c++) {
            const int radius = std::clamp(int(250 + 90 * std::sin(c * 0.07) + 30 * std::cos(a * 2 * PI / 256)), 128, 383);
            const uint32_t colour = 0x101010u * uint32_t(1 + (c / 32) % 15) + 0x000040u * uint32_t(a / 128);
            ducttexture[a][c] = colour | uint32_t(radius - 128) << 24;
            ductradius[a][c] = radius;
            ductradiussq[a][c] = radius * radius * 256;
            ducttransposed[c][a] = colour;
        }
    }
}

void setpose(Vec3 position, float roll, float pitch, float yaw) {
    camerapos = position;
    cameraright = {1, 0, 0};
    cameradown = {0, 1, 0};
    cameraforward = {0, 0, 1};
    rotateframe(roll, pitch, yaw, &cameraright, &cameradown, &cameraforward);
}

TEST_F(AlternativesTest, BruteMatchesAPlainTranscription) {
    bandedworld();
    struct Pose {
        Vec3 position;
        float roll, pitch, yaw;
    };
    const Pose poses[] = {
        {{0, 0, 100}, 0, 0, 0},
        {{60, -40, 900}, 0.3f, 0.1f, 0.35f},
        {{-100, 80, -3000}, -0.8f, -0.4f, 0.2f},
        {{0, 120, 777}, 0, 0, 1.5707964f},  // looking across the duct
        {{-30, -30, 400}, 2.0f, 0.2f, 3.0f},  // looking back along it
    };
    for (const Pose& pose : poses) {
        TestFrame frame(96, 72);
        setpose(pose.position, pose.roll, pose.pitch, pose.yaw);
        renderbrute();
        EXPECT_EQ(frame.pixels, referencebrute()) << "z " << pose.position.z;
        for (int32_t depth : depthsof(frame)) ASSERT_EQ(depth, DEPTHFAR);
    }
}

// Down the axis the two sides meet at the camera's angle: every pixel outside the farthest
// ring is wall, every pixel inside it fog.
TEST_F(AlternativesTest, BruteDownTheAxisCoversTheDuctsProjection) {
    plainshading();
    fogcolour = 0;
    struct Case {
        int width, height;
        float z, roll;
    };
    for (const Case& c : {Case{160, 120, 100, 0}, Case{120, 160, -777, 1.1f}, Case{101, 77, 5000, -2.4f}}) {
        TestFrame frame(c.width, c.height);
        setpose({0, 0, c.z}, c.roll, 0, 0);
        renderbrute();
        const int zc = int(std::lrint(c.z * (4 / PI) - 0.5));
        const double ring = 256 * zoom / ((zc + 2048) * PI / 4 - c.z);
        int wall = 0;
        for (int y = 0; y < frame.height; y++) {
            for (int x = 0; x < frame.width; x++) {
                const double d = std::hypot(x - screencentrex, y - screencentrey);
                if (d > ring + 1) {
                    ASSERT_EQ(frame.pixel(x, y), 0x406080u) << x << "," << y;
                    wall++;
                }
                if (d < ring - 1) {
                    ASSERT_EQ(frame.pixel(x, y), 0u) << x << "," << y;
                }
            }
        }
        EXPECT_GT(wall, frame.width * frame.height / 2);
    }
}

// How two frames of the same size compare over the rectangle [x0, x1) x [y0, y1): the share of
// pixels that agree, and the pixels whose value is not even found within 'reach' pixels in
// the other frame (a ring's edge moved by rounding shows there).
struct Agreement {
    double share;
    int unexplained;
};

Agreement compare(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& expected, int width, int height,
                  int x1, int y1, int reach) {
    int same = 0, unexplained = 0;
    for (int y = 0; y < y1; y++) {
        for (int x = 0; x < x1; x++) {
            const uint32_t value = shown[size_t(y) * width + x] & 0xFFFFFF;
            if (value == (expected[size_t(y) * width + x] & 0xFFFFFF)) {
                same++;
                continue;
            }
            bool near = false;
            for (int dy = -reach; dy <= reach; dy++)
                for (int dx = -reach; dx <= reach; dx++) {
                    const int nx = std::clamp(x + dx, 0, width - 1), ny = std::clamp(y + dy, 0, height - 1);
                    near = near || (expected[size_t(ny) * width + nx] & 0xFFFFFF) == value;
                }
            unexplained += !near;
        }
    }
    return {double(same) / (x1 * y1), unexplained};
}

// On the axis BRUTE and NEW draw FAST's wall (without its gates), up to where each puts the
// edges of the rings. FAST and NEW floor a ring's radius and round each pixel's distance, so
// their edges lie half a pixel to a pixel and a half inside the true ring; BRUTE's follow the
// true ring, cut into straight edges between its vertices. FAST's right and bottom halves
// mirror its quarter table about the centre pixel's edge, which moves their edges by a pixel
// more; NEW computes every pixel's distance and angle, so in the top-left quarter it can
// differ from FAST only where the two round a slice's scale differently.
TEST_F(AlternativesTest, BruteAndNewOnTheAxisAgreeWithFast) {
    bandedworld();
    plainshading();
    for (const float z : {100.0f, 2345.6f}) {
        TestFrame frame(200, 150);
        const int w = frame.width, h = frame.height;
        setpose({0, 0, z}, 0, 0, 0);
        renderfast();
        const std::vector<uint32_t> fast = frame.pixels;
        setpose({0, 0, z}, 0, 0, 0);
        renderbrute();
        const Agreement brute = compare(frame.pixels, fast, w, h, w, h, 2);
        setpose({0, 0, z}, 0, 0, 0);
        rendernew();
        // The span count's text sits in the top right corner.
        for (int y = 0; y < 8; y++)
            for (int x = w - 64; x < w; x++) frame.pixels[size_t(y) * w + x] = fast[size_t(y) * w + x];
        const Agreement spans = compare(frame.pixels, fast, w, h, w, h, 2);
        const Agreement quarter = compare(frame.pixels, fast, w, h, w / 2, h / 2, 0);
        std::printf("z %.1f: BRUTE agrees with FAST on %.2f%% of the pixels (%d not within 2 pixels), NEW on %.2f%% "
                    "(%d), in the top-left quarter on %.3f%%\n",
                    z, 100 * brute.share, brute.unexplained, 100 * spans.share, spans.unexplained, 100 * quarter.share);
        EXPECT_GT(brute.share, 0.75);
        EXPECT_GT(spans.share, 0.85);
        EXPECT_GT(quarter.share, 0.995);
        EXPECT_LT(brute.unexplained, w * h / 1000);
        EXPECT_LT(spans.unexplained, w * h / 1000);
    }
}

// SPLAT as written: every vertex projected in full, every flood with its own queue; the
// size of the largest flood is kept in largestflood.
size_t largestflood = 0;
std::vector<uint32_t> referencesplat() {
    largestflood = 0;
    const int width = frametarget.width, height = frametarget.height;
    std::vector<uint32_t> out(size_t(width) * height, 0);
    struct P {
        int64_t x, y;
    };
    auto view = [](double x, double y, double z, double& right, double& down) {
        const double rx = x - camerapos.x, ry = y - camerapos.y, rz = z - camerapos.z;
        right = rx * cameraright.x + ry * cameraright.y + rz * cameraright.z;
        down = rx * cameradown.x + ry * cameradown.y + rz * cameradown.z;
        return rx * cameraforward.x + ry * cameraforward.y + rz * cameraforward.z;
    };
    auto point = [](double v) { return int64_t(std::lrint(std::clamp(v, -536870912.0, 536870912.0))); };
    auto vertex = [&](int col, int i, P& projected) {
        const double r = ductradius[i & 1023][col & 1023];
        double right, down;
        const double depth = view(r * costable[i & 1023], r * sintable[i & 1023], col * PI / 4, right, down);
        if (!(depth > 0)) return false;
        projected = {point(right * zoom / depth + screencentrex), point(down * zoom / depth + screencentrey)};
        return true;
    };
    const int zs = int(std::lrint(camerapos.z * (4 / PI)));
    P p = {0, 0};
    std::vector<P> queue;
    for (int col = zs; col < zs + 2048; col++) {
        double right, down;
        const double depth = view(0, 0, col * PI / 4, right, down);
        auto axis = [&](double v, double centre) {
            const double at = v * (zoom / depth);
            return int64_t(std::lrint(std::clamp((std::isnan(at) ? 0 : at) + centre, -32767.0, 32767.0)));
        };
        const P a = {axis(right, screencentrex), axis(down, screencentrey)};
        vertex(col, 1023, p);
        for (int i = 0; i < 1024; i++) {
            P v;
            if (!vertex(col, i, v)) continue;
            if (v.x >= 0 && v.y >= 0 && v.x < width && v.y < height && out[v.y * width + v.x] == 0) {
                const uint32_t c = ducttransposed[col & 1023][i];
                out[v.y * width + v.x] = c;
                // A black flood would queue the same empty pixels over and over, to the
                // queue's end, and leave them as they were.
                queue = {v};
                for (size_t next = 0; c != 0 && next < queue.size() && queue.size() < 65536; next++) {
                    for (int64_t y = queue[next].y - 1; y <= queue[next].y + 1 && queue.size() < 65536; y++) {
                        for (int64_t x = queue[next].x - 1; x <= queue[next].x + 1 && queue.size() < 65536; x++) {
                            if (x < 0 || y < 0 || x >= width || y >= height || out[y * width + x] != 0) continue;
                            const int64_t u = x - a.x, w = y - a.y;
                            if ((p.x - a.x) * w >= (p.y - a.y) * u && (v.x - a.x) * w <= (v.y - a.y) * u &&
                                (v.x - p.x) * (y - p.y) <= (v.y - p.y) * (x - p.x)) {
                                out[y * width + x] = c;
                                queue.push_back({x, y});
                            }
                        }
                    }
                }
            }
            largestflood = std::max(largestflood, queue.size());
            p = v;
        }
    }
    return out;
}

TEST_F(AlternativesTest, SplatMatchesAPlainTranscription) {
    bandedworld();
    struct Pose {
        Vec3 position;
        float roll, pitch, yaw;
    };
    const Pose poses[] = {
        {{0, 0, 0}, 0, 0, 0},  // the axis point of the first column on the camera
        {{60, -40, 900}, 0.3f, 0.1f, 0.35f},
        {{0, 120, 777}, 0, 0, 1.5707964f},
        {{-30, -30, 400}, 2.0f, 0.2f, 3.0f},
    };
    for (const Pose& pose : poses) {
        TestFrame frame(96, 72);
        setpose(pose.position, pose.roll, pose.pitch, pose.yaw);
        rendersplat();
        EXPECT_EQ(frame.pixels, referencesplat()) << "z " << pose.position.z;
    }
    // Turned away from the duct's axis beside it, one flood fills the queue: it stops with
    // the pixels it has coloured.
    TestFrame frame(400, 300);
    setpose({200, 0, 0}, 0, 0, 1.8f);
    rendersplat();
    EXPECT_EQ(frame.pixels, referencesplat());
    EXPECT_EQ(largestflood, 65536u);
}

TEST_F(AlternativesTest, SplatInFullScreenIsBlack) {
    fullscreenflag = 1;
    TestFrame frame(64, 48);
    rendersplat();
    for (uint32_t pixel : frame.pixels) ASSERT_EQ(pixel, 0u);
    for (int32_t depth : depthsof(frame)) ASSERT_EQ(depth, DEPTHFAR);
    fullscreenflag = 0;
    rendersplat();
    EXPECT_GT(std::count(frame.pixels.begin(), frame.pixels.end(), 0x406080u), 64 * 48 / 2);
}

// The pixels of a colour that lie between the rings of columns 'near' and 'far' (of the given
// radii) seen from z = 0, a pixel's width inside each.
int countbetween(const TestFrame& frame, int near, int nearradius, int far, int farradius, uint32_t colour) {
    const double outer = std::min(nearradius * zoom / (near * PI / 4), double(screencentrey)) - 1;
    const double inner = farradius * zoom / (far * PI / 4) + 1;
    int count = 0;
    for (int y = 0; y < frame.height; y++) {
        for (int x = 0; x < frame.width; x++) {
            const double d = std::hypot(x - screencentrex, y - screencentrey);
            count += d > inner && d < outer && frame.pixel(x, y) == colour;
        }
    }
    return count;
}

// A black texel leaves its pixel empty: behind a black stretch the wall farther away paints
// the pixels the stretch would have taken, as it does not behind a coloured one.
TEST_F(AlternativesTest, SplatBlackTexelsDoNotFillTheirPixels) {
    for (const uint32_t near : {0x000000u, 0x00C000u}) {
        for (int c = 0; c < 1024; c++) setductcolumn(c, 256, c < 600 ? near : 0x406080);
        TestFrame frame(160, 120);
        rendersplat();
        // Between the rings of the stretch's end and of the wall just beyond it.
        const int stretch = countbetween(frame, 450, 256, 599, 256, near);
        const int beyond = countbetween(frame, 450, 256, 599, 256, 0x406080);
        EXPECT_GT(stretch + beyond, 1000);
        if (near == 0) {
            // Some pixels stay empty, as anywhere in this mode: where a wedge is narrower
            // than a pixel its flood cannot pass.
            EXPECT_GT(beyond, 8 * stretch);
        } else {
            EXPECT_EQ(beyond, 0);
        }
    }
}

// A narrowing hides the widening behind it until the wide wall is three times as far away
// (383 / 128); the splats of the hidden part find their pixels taken.
TEST_F(AlternativesTest, SplatNarrowingHidesTheWideningBehindIt) {
    for (int c = 0; c < 1024; c++)
        setductcolumn(c, c < 300 ? 128 : 383, c < 300 ? 0xA00000 : c < 850 ? 0x00A000 : 0x0000A0);
    TestFrame frame(240, 180);
    rendersplat();
    const auto count = [&](uint32_t colour) { return std::count(frame.pixels.begin(), frame.pixels.end(), colour); };
    EXPECT_GT(countbetween(frame, 200, 128, 299, 128, 0xA00000), 5000);
    EXPECT_EQ(countbetween(frame, 200, 128, 299, 128, 0x00A000), 0);
    EXPECT_EQ(countbetween(frame, 200, 128, 299, 128, 0x0000A0), 0);
    EXPECT_GT(count(0x0000A0), 1000) << "the wide wall where it is seen past the narrowing";
}

// NEW as written, with lists of its own: the frame's colours and depths. It starts from the
// frame and depth buffer as the renderer found them (the renderer clears them where it does).
ReferenceFrame referencenew(const ReferenceFrame& before) {
    const int width = frametarget.width, height = frametarget.height;
    const int radii = int(std::lrint(std::sqrt(double(width) * width + double(height) * height) + 2.0));
    const double phi = -std::atan2(double(cameraright.y), double(cameraright.x));
    const uint32_t roll = uint32_t(std::lrint(phi * 65536 / (2 * PI))) << 16;
    const int first = int(std::lrint(camerapos.z * (4 / PI) + 0.5));
    auto saturate = [](double v) { return std::isnan(v) ? 0 : int32_t(std::lrint(std::clamp(v, -2147483648.0, 2147483647.0))); };
    int32_t scale[2048], xoff[2048], yoff[2048];
    for (int k = 0; k < 2048; k++) {
        const double s = zoom / ((first + k) * PI / 4 - camerapos.z);
        scale[k] = saturate(65536 * s);
        xoff[k] = saturate(camerapos.x * s);
        yoff[k] = saturate(camerapos.y * s);
    }
    std::vector<int32_t> heads(size_t(1024) * radii, -1);
    std::vector<SpanRecord> pool;
    auto push = [&](int a, int r, int k, uint32_t colour) {
        if (pool.size() == spanpool.size()) return;
        pool.push_back({k, colour, heads[size_t(a) * radii + r]});
        heads[size_t(a) * radii + r] = int32_t(pool.size() - 1);
    };
    for (int a = 0; a < 1024; a++) {
        int r = radii;
        for (int k = 6; k < 2048; k++) {
            const int m = (first + k) & 1023;
            const int64_t q = (int64_t(scale[k]) * ductradius[a][m]) >> 16;
            while (q < r && r > 0) push(a, --r, k, ducttexture[a][m]);
            while (q > r && r < radii - 1) r++;
        }
        while (r > 0) push(a, --r, 2047, fogcolour);
    }
    EXPECT_EQ(int(pool.size()), spancount);
    auto list = [&](int x, int y) {
        const double dx = float(x) - screencentrex, dy = float(y) - screencentrey;
        const int d = int(std::lrint(std::sqrt(dx * dx + dy * dy)));
        const int32_t angle = int32_t(std::lrint(std::atan2(dy, dx) * (-65536.0 / (2 * PI))));
        const uint32_t word = uint32_t(d) - (uint32_t(angle) << 16);
        return d >= radii ? -1 : heads[size_t((word - roll) >> 22) * radii + d];
    };
    auto last = [&](int32_t i) {
        if (i < 0) return pool[0];
        while (pool[i].next >= 0) i = pool[i].next;
        return pool[i];
    };
    ReferenceFrame out = before;
    auto pixel = [&](int x, int y) -> uint32_t& { return out.colours[size_t(y) * width + x]; };
    if (std::fabs(camerapos.y) < 0.001) {
        std::fill(out.depths.begin(), out.depths.end(), DEPTHFAR);
        for (int y = 0; y < height; y++) {
            if (camerapos.x < 0) {
                int f = 0;
                for (int x = -width; x < 2 * width && f < width; x++) {
                    const int32_t i = list(x, y);
                    const SpanRecord record = keydown[0x2A] ? last(i) : pool[i < 0 ? 0 : i];
                    const int t = x - xoff[record.slice];
                    for (int p = std::max(f, 0); p < std::min(t, width); p++) pixel(p, y) = record.colour;
                    f = t;
                }
            } else {
                int f = width;
                for (int x = 2 * width - 1; x >= -width; x--) {
                    const SpanRecord record = last(list(x, y));
                    const int t = x - xoff[record.slice];
                    for (int p = std::max(t, 0); p < std::min(f, width); p++) pixel(p, y) = record.colour;
                    if (t < 0) break;
                    f = t;
                }
            }
        }
    } else {
        std::fill(out.colours.begin(), out.colours.end(), fogcolour);
        std::fill(out.depths.begin(), out.depths.end(), DEPTHFAR);
        for (int y = -height; y < 2 * height; y++) {
            for (int x = -width; x < 2 * width; x++) {
                for (int32_t i = list(x, y); i >= 0; i = pool[i].next) {
                    const int tx = x - xoff[pool[i].slice], ty = y - yoff[pool[i].slice];
                    if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
                    int32_t& depth = out.depths[size_t(ty) * width + tx];
                    if (pool[i].slice < depth) {
                        pixel(tx, ty) = pool[i].colour;
                        depth = pool[i].slice;
                    }
                }
            }
        }
    }
    return out;
}

TEST_F(AlternativesTest, NewMatchesAPlainTranscription) {
    bandedworld();
    struct Pose {
        Vec3 position;
        float roll;
        bool shift;
    };
    const Pose poses[] = {
        {{0, 0, 100}, 0, false},       {{35, 0, 900}, 0.3f, false}, {{-50, 0, -3000}, -0.8f, false},
        {{-50, 0, -3000}, -0.8f, true}, {{20, -60, 777}, 2.0f, false}, {{-90, 0.5f, 12345}, 0, false},
    };
    for (const Pose& pose : poses) {
        TestFrame frame(120, 90);
        keydown[0x2A] = pose.shift;
        setpose(pose.position, pose.roll, 0, 0);
        const ReferenceFrame before{frame.pixels, depthsof(frame)};
        rendernew();
        ReferenceFrame reference = referencenew(before);
        // The span count's text, which the reference does not print.
        for (int y = 0; y < 8; y++)
            for (int x = frame.width - 64; x < frame.width; x++)
                reference.colours[size_t(y) * frame.width + x] = frame.pixel(x, y);
        EXPECT_EQ(frame.pixels, reference.colours) << "z " << pose.position.z;
        EXPECT_EQ(depthsof(frame), reference.depths) << "z " << pose.position.z;
    }
    keydown[0x2A] = 0;
}

// A wall of constant radius whose texels name their angle and map column.
void namedwall() {
    for (int a = 0; a < MAPSIZE; a++) {
        for (int c = 0; c < MAPSIZE; c++) {
            ducttexture[a][c] = uint32_t(a | c << 10) | 128u << 24;
            ductradius[a][c] = 256;
        }
    }
}

// The colours of every record of the lists that virtual row y reads, and of record 0.
std::set<uint32_t> coloursofrow(int y) {
    const int width = frametarget.width, height = frametarget.height;
    std::set<uint32_t> colours = {spanpool[0].colour};
    for (int x = 0; x < 3 * width; x++) {
        const uint32_t word = uint32_t(widepolartable[size_t(y + height) * 3 * width + x]);
        const size_t list = size_t((word - rollword) >> 22) * (spanradii + 1) + (word & 0xFFFF);
        for (int32_t i = spanheads[list]; i >= 0; i = spanpool[i].next) colours.insert(spanpool[i].colour);
    }
    return colours;
}

// Beside the axis on its horizontal plane only the horizontal offsets apply: each row shows
// the records of its own virtual row, moved along it, whichever side and list end is used.
TEST_F(AlternativesTest, NewMovingSidewaysKeepsTheRowsAligned) {
    namedwall();
    struct Case {
        float x;
        bool shift;
    };
    for (const Case& c : {Case{40, false}, Case{-40, false}, Case{-40, true}, Case{0, false}}) {
        TestFrame frame(160, 120);
        keydown[0x2A] = c.shift;
        setpose({c.x, 0, 100}, 0, 0, 0);
        rendernew();
        EXPECT_EQ(camerapos.x, c.x) << "the position is kept";
        int elsewhere = 0, pixels = 0;
        for (int y = 8; y < frame.height; y++) {  // below the span count's text
            const std::set<uint32_t> own = coloursofrow(y);
            const std::set<uint32_t> other = coloursofrow((y + 20) % frame.height);
            for (int x = 0; x < frame.width; x++) {
                ASSERT_TRUE(own.count(frame.pixel(x, y))) << c.x << " at " << x << "," << y;
                elsewhere += !other.count(frame.pixel(x, y));
                pixels++;
            }
        }
        // The rows' records are their own: most are not those of a row 20 pixels away.
        EXPECT_GT(elsewhere, pixels / 2) << c.x;
        for (int32_t depth : depthsof(frame)) ASSERT_EQ(depth, DEPTHFAR);
    }
    keydown[0x2A] = 0;
}

// Off the horizontal plane every record is moved to its own pixel and the nearest slice
// wins: the depth words hold slice numbers where the wall was drawn, and "far" with the fog
// where nothing landed.
TEST_F(AlternativesTest, NewLeavingTheAxisPlaneSwitchesToTheDepthTest) {
    namedwall();
    TestFrame frame(160, 120);
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0xDEADBEEF);
    setpose({10, 30, 100}, 0, 0, 0);
    rendernew();
    int drawn = 0;
    for (int y = 8; y < frame.height; y++) {
        for (int x = 0; x < frame.width; x++) {
            const int32_t depth = frame.depth(x, y);
            if (depth == DEPTHFAR) {
                ASSERT_EQ(frame.pixel(x, y), fogcolour) << x << "," << y;
                continue;
            }
            ASSERT_GE(depth, 6);
            ASSERT_LE(depth, 2047);
            drawn++;
            // The texel's map column is the slice's.
            if (depth < 2047) {
                ASSERT_EQ(int(frame.pixel(x, y) >> 10 & 1023), (firstslice + depth) & 1023) << x << "," << y;
            }
        }
    }
    EXPECT_GT(drawn, 152 * 112 * 9 / 10);
    // Moving back onto the plane, by less than the threshold, leaves the depth test again.
    setpose({10, 0.0009f, 100}, 0, 0, 0);
    rendernew();
    for (int32_t depth : depthsof(frame)) ASSERT_EQ(depth, DEPTHFAR);
}

// A wall that steps between its narrowest and widest at every column sends every slice's
// spans down across hundreds of radii: far more than the pool holds.
TEST_F(AlternativesTest, NewDropsTheSpansAFullPoolCannotHold) {
    for (int c = 0; c < MAPSIZE; c++) setductcolumn(c, c & 1 ? 383 : 128, 0x406080);
    TestFrame frame(160, 120);
    setpose({0, 0, 100}, 0, 0, 0);
    rendernew();
    // The pool has grown to its limit for the size (or was larger from a larger frame).
    EXPECT_GE(spancount, std::max(SPANPOOLLEAST, SPANSPERLIST * 1024 * spanradii));
    EXPECT_EQ(size_t(spancount), spanpool.size());
    // Every list still ends, through records pushed before it.
    for (int32_t head : spanheads)
        for (int32_t i = head; i >= 0; i = spanpool[i].next) ASSERT_LT(spanpool[i].next, i);
    // The angles listed last found the pool full: their pixels show record 0.
    EXPECT_EQ(frame.pixel(159, 60), spanpool[0].colour);
}

// A larger frame has more lists: the pool grows to hold their records, and the frame is
// FAST's.
TEST_F(AlternativesTest, NewPoolGrowsWithTheFrame) {
    bandedworld();
    plainshading();
    TestFrame frame(1280, 720);
    setpose({0, 0, 300}, 0, 0, 0);
    renderfast();
    const std::vector<uint32_t> fast = frame.pixels;
    setpose({0, 0, 300}, 0, 0, 0);
    rendernew();
    EXPECT_GT(spancount, SPANPOOLLEAST) << "more than the pool held at first";
    EXPECT_LT(size_t(spancount), spanpool.size()) << "no span dropped";
    EXPECT_GT(compare(frame.pixels, fast, 1280, 720, 640, 360, 0).share, 0.995);
}

// The tables follow the frame's size: each frame after a change of size is the frame of its
// size, every pixel written.
TEST_F(AlternativesTest, NewDrawsTheNewSizeAfterAResize) {
    bandedworld();
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{200, 150}, {120, 90}, {260, 190}, {200, 150}};
    std::vector<std::vector<uint32_t>> drawn;
    for (const Size& size : sizes) {
        TestFrame frame(size.width, size.height);
        setpose({0, 0, 300}, 0.3f, 0, 0);
        rendernew();
        for (uint32_t pixel : frame.pixels) ASSERT_NE(pixel, 0xDEADBEEFu) << size.width;
        drawn.push_back(frame.pixels);
        setpose({0, 0, 300}, 0.3f, 0, 0);
        rendernew();  // again, with the tables built for this size
        EXPECT_EQ(drawn.back(), frame.pixels) << size.width << "x" << size.height;
    }
    EXPECT_EQ(drawn[0], drawn[3]);
}

// A frame too large for the tables' 16-bit distances is left undrawn, and the next one that
// fits is drawn.
TEST_F(AlternativesTest, NewLeavesAFrameItCannotTableUndrawn) {
    {
        TestFrame frame(70000, 2);
        rendernew();
        for (uint32_t pixel : frame.pixels) ASSERT_EQ(pixel, 0xDEADBEEFu);
    }
    TestFrame frame(64, 48);
    rendernew();
    for (uint32_t pixel : frame.pixels) ASSERT_NE(pixel, 0xDEADBEEFu);
}

}  // namespace
