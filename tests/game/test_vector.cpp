/*
 * Tests the frame functions rotateframe and orthoframe, and the interpolated duct lookup radiusat.
 * The frame tests pass three vectors by pointer, let them be changed in place, and compare them
 * with a saved copy, a separately computed result or the conditions for an orthonormal frame. The
 * lookup tests share one radius map, filled once by their fixture and only read afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/vector.h"
#include "game/world/world.h"

namespace {

// Nothing here forces the vectors to be orthonormal; several tests start from skewed or scaled
// ones on purpose.
struct Frame {
    Vec3 e1, e2, e3;
};

constexpr Frame unit = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

float dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A tolerance of 0 demands equal components, which the tests for unchanged vectors rely on.
void expectnear(const Vec3& v, const Vec3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(v.x, expected.x, tolerance) << what;
    EXPECT_NEAR(v.y, expected.y, tolerance) << what;
    EXPECT_NEAR(v.z, expected.z, tolerance) << what;
}

// The triple product e1 . (e2 x e3) is +1 for a right-handed orthonormal frame and -1 for a
// mirrored one, which lengths and right angles alone can't tell apart.
void expectorthonormal(const Frame& f, float handedness, float tolerance) {
    for (const Vec3* v : {&f.e1, &f.e2, &f.e3}) EXPECT_NEAR(dot(*v, *v), 1.0f, tolerance);
    EXPECT_NEAR(dot(f.e1, f.e2), 0.0f, tolerance);
    EXPECT_NEAR(dot(f.e2, f.e3), 0.0f, tolerance);
    EXPECT_NEAR(dot(f.e1, f.e3), 0.0f, tolerance);
    EXPECT_NEAR(dot(f.e1, cross(f.e2, f.e3)), handedness, tolerance);
}

// One plane rotation: a' = c a - s b, b' = s a + c b.
void turnplane(Vec3* a, Vec3* b, float angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Both results need both old vectors, so they are copied before either is overwritten.
    const Vec3 oa = *a, ob = *b;
    *a = {float(c * oa.x - s * ob.x), float(c * oa.y - s * ob.y), float(c * oa.z - s * ob.z)};
    *b = {float(s * oa.x + c * ob.x), float(s * oa.y + c * ob.y), float(s * oa.z + c * ob.z)};
}

TEST(RotateFrame, ZeroAnglesChangeNothing) {
    Frame f = {{0.3f, -0.2f, 5}, {1, 2, 3}, {-7, 0.5f, 0.25f}};
    const Frame before = f;
    rotateframe(0, 0, 0, &f.e1, &f.e2, &f.e3);
    expectnear(f.e1, before.e1, 0, "e1");
    expectnear(f.e2, before.e2, 0, "e2");
    expectnear(f.e3, before.e3, 0, "e3");
}

TEST(RotateFrame, RollTurnsTheFirstTwoAxes) {
    const float a = 0.7f;
    Frame f = unit;
    rotateframe(a, 0, 0, &f.e1, &f.e2, &f.e3);
    expectnear(f.e1, {std::cos(a), -std::sin(a), 0}, 1e-7f, "e1");
    expectnear(f.e2, {std::sin(a), std::cos(a), 0}, 1e-7f, "e2");
    expectnear(f.e3, {0, 0, 1}, 0, "e3");
}

// The whole turn is yaw first, then pitch, then roll, each as a plane rotation of the
// frame's own vectors.
TEST(RotateFrame, ProductOfThreePlaneRotations) {
    // The first two cases isolate pitch and yaw; the last two mix all three angles, so that a
    // wrong order of rotations shows.
    const struct {
        float a1, a2, a3;
    } cases[] = {{0, 0.4f, 0}, {0, 0, -1.1f}, {0.3f, -0.5f, 0.9f}, {3.0f, 1.5f, -2.5f}};
    for (const auto& c : cases) {
        Frame f = {{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 1}};
        Frame expected = f;
        turnplane(&expected.e1, &expected.e3, c.a3);
        turnplane(&expected.e2, &expected.e3, c.a2);
        turnplane(&expected.e1, &expected.e2, c.a1);
        rotateframe(c.a1, c.a2, c.a3, &f.e1, &f.e2, &f.e3);
        expectnear(f.e1, expected.e1, 1e-6f, "e1");
        expectnear(f.e2, expected.e2, 1e-6f, "e2");
        expectnear(f.e3, expected.e3, 1e-6f, "e3");
        expectorthonormal(f, 1, 1e-6f);
    }
}

TEST(OrthoFrame, CountZeroChangesNothing) {
    // The frame is far from orthonormal, so even one unwanted correction step would be visible.
    Frame f = {{2, 0.1f, 0}, {0, 3, 0.2f}, {0.3f, 0, 4}};
    const Frame before = f;
    orthoframe(&f.e1, &f.e2, &f.e3, 0);
    orthoframe(&f.e1, &f.e2, &f.e3, -3);
    expectnear(f.e1, before.e1, 0, "e1");
    expectnear(f.e2, before.e2, 0, "e2");
    expectnear(f.e3, before.e3, 0, "e3");
}

TEST(OrthoFrame, OrthonormalFrameIsAFixedPoint) {
    Frame f = unit;
    rotateframe(0.4f, -1.2f, 2.2f, &f.e1, &f.e2, &f.e3);
    const Frame before = f;
    orthoframe(&f.e1, &f.e2, &f.e3, 2);
    expectnear(f.e1, before.e1, 1e-6f, "e1");
    expectnear(f.e2, before.e2, 1e-6f, "e2");
    expectnear(f.e3, before.e3, 1e-6f, "e3");
}

TEST(OrthoFrame, ScaledFrameBecomesUnitInOneStep) {
    // Covers vectors four times too short and up to ten times too long; an update that only crept
    // towards unit length would fail.
    for (float t : {0.25f, 3.0f, 10.0f}) {
        Frame f = {{t, 0, 0}, {0, t, 0}, {0, 0, t}};
        orthoframe(&f.e1, &f.e2, &f.e3, 1);
        expectnear(f.e1, unit.e1, 1e-6f, "e1");
        expectnear(f.e2, unit.e2, 1e-6f, "e2");
        expectnear(f.e3, unit.e3, 1e-6f, "e3");
    }
}

TEST(OrthoFrame, KeepsHandednessWhileStraightening) {
    for (float handedness : {1.0f, -1.0f}) {
        // Negating e3.z mirrors the slightly skewed frame. Straightening has to keep that
        // mirroring, not turn it into a right-handed frame.
        Frame f = {{1.05f, 0.08f, -0.03f}, {-0.06f, 0.97f, 0.04f}, {0.02f, -0.05f, handedness * 1.02f}};
        orthoframe(&f.e1, &f.e2, &f.e3, 6);
        expectorthonormal(f, handedness, 1e-4f);
    }
}

class RadiusAt : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (int r = 0; r < MAPSIZE; r++) {
            // Values stay within 128 to 383 and are whole numbers that a float holds exactly. For
            // example, row 2, column 3 gives 14 + 39 + 6 = 59, so 187.
            for (int c = 0; c < MAPSIZE; c++) ductradius[r][c] = 128 + (r * 7 + c * 13 + (r * c) % 17) % 256;
        }
    }
};

TEST_F(RadiusAt, IntegerCellsAreExact) {
    for (int r : {0, 1, 511, 1023}) {
        for (int c : {0, 2, 700, 1023}) EXPECT_EQ(radiusat(r, c), static_cast<float>(ductradius[r][c])) << r << ' ' << c;
    }
}

TEST_F(RadiusAt, PeriodicIn1024) {
    // The fractions are sums of powers of two, so adding whole turns of 1024 loses no bits and the
    // results can be compared for equality.
    const float positions[][2] = {{10.25f, 20.5f}, {1023.5f, 0.75f}, {300.125f, 1023.875f}};
    for (const auto& p : positions) {
        const float value = radiusat(p[0], p[1]);
        for (int k : {-2, -1, 1, 3}) {
            EXPECT_EQ(radiusat(p[0] + 1024.0f * k, p[1]), value) << k;
            EXPECT_EQ(radiusat(p[0], p[1] - 1024.0f * k), value) << k;
        }
    }
}

TEST_F(RadiusAt, NegativeRowsInterpolateAcrossTheWrap) {
    // Floats just below 1024 lie about 0.00006 apart, which is why a row of -0.00001 can't stay
    // below 1024 once wrapped.
    for (int c : {0, 5, 1023}) {
        // Row -0.5 lies midway between rows 1023 and 0: in column 0 that is (377 + 128) / 2 =
        // 252.5.
        EXPECT_EQ(radiusat(-0.5f, c), (ductradius[1023][c] + ductradius[0][c]) * 0.5f) << c;
        // Just below 0 rounds up to exactly 1024, which is row 0.
        EXPECT_EQ(radiusat(-0.00001f, c), static_cast<float>(ductradius[0][c])) << c;
    }
    // Column -0.25 wraps to 1023.75, three quarters of the way from column 1023 to column 0: 168 +
    // (177 - 168) * 0.75 = 174.75.
    EXPECT_EQ(radiusat(7, -0.25f), ductradius[7][1023] + (ductradius[7][0] - ductradius[7][1023]) * 0.75f);
    const float mixed = radiusat(2.5f, 3.5f);
    // At the centre of four cells each weighs a quarter: (187 + 197 + 202 + 213) / 4 = 199.75.
    EXPECT_EQ(mixed, (ductradius[2][3] + ductradius[3][3] + ductradius[2][4] + ductradius[3][4]) / 4.0f);
}

}  // namespace
