/*
 * Pins the random generator to a fixed sequence, and the noise to properties that hold wherever it
 * is sampled: zero at whole coordinates, a period of 256, small changes for small steps and a
 * bounded size. The generator tests seed randstate themselves. The noise tests use a fixture that
 * reseeds and rebuilds the permutation before each case, so none depends on the order in which
 * they run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/random.h"
#include "game/world/worldgen.h"

namespace {

TEST(Random, FirstDrawsPinTheGenerator) {
    randstate = 1;
    for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(rand15(), expected);
}

TEST(Random, Rand30PutsTheFirstDrawHigh) {
    randstate = 1;
    // The order of the two draws matters: swapped, the result would be 18467 * 32768 + 41.
    EXPECT_EQ(rand30(), 41 * 32768 + 18467);
}

class Noise : public testing::Test {
protected:
    void SetUp() override {
        randstate = 1;
        initnoise();
    }
};

TEST_F(Noise, PermutationIsShuffledAndRepeated) {
    // 256 distinct whole numbers with lowest 0 and highest 255 can only be each value once.
    std::set<int32_t> values(noiseperm, noiseperm + 256);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 255);
    int fixed = 0;
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(noiseperm[i + 256], noiseperm[i]);
        fixed += noiseperm[i] == i;
    }
    EXPECT_LT(fixed, 10);  // a shuffle, not the identity
}

TEST_F(Noise, ZeroAtLatticePoints) {
    for (int x = -6; x <= 6; x++) {
        for (int y = -6; y <= 6; y++) {
            EXPECT_EQ(noise2d(x, y), 0.0) << x << ' ' << y;
            for (int z : {-3, 0, 1, 2, 255, 256, 257}) EXPECT_EQ(noise3d(x, y, z), 0.0) << x << ' ' << y << ' ' << z;
        }
    }
}

// In each case cell + fraction gives t back, and the fraction may be exactly 1, as in 3.0 = 2 +
// 1.0.
TEST_F(Noise, NegativeCoordinateSplit) {
    const struct {
        double t;
        int32_t cell;
        float fraction;
    } cases[] = {
        {-0.25, -1, 0.75f}, {0.25, 0, 0.25f}, {2.0, 2, 0.0f}, {3.0, 2, 1.0f},  // odd integers: top of the cell below
        {-1.0, -2, 1.0f},   {-2.5, -3, 0.5f}, {255.75, 255, 0.75f},
    };
    for (const auto& c : cases) {
        const NoiseCell split = noisecell(c.t);
        EXPECT_EQ(split.cell, c.cell) << c.t;
        EXPECT_EQ(split.fraction, c.fraction) << c.t;
    }
    // Cells -1 and 255 are 256 apart and the fractions are equal, so the results must match
    // exactly.
    EXPECT_EQ(noise3d(-0.25, 0.5, 0.75), noise3d(255.75, 0.5, 0.75));
    EXPECT_EQ(noise2d(-0.25, -7.125), noise2d(255.75, 248.875));
}

TEST_F(Noise, PeriodicIn256) {
    for (double x = -3.7; x < 4; x += 0.61) {
        for (double y = -2.3; y < 3; y += 0.83) {
            const double z = 0.37 * x - 0.5 * y;
            const double n = noise3d(x, y, z);
            // Unlike the quarters and eighths above, these coordinates are rounded when 256 is
            // added, so a small tolerance is needed.
            EXPECT_NEAR(noise3d(x + 256, y, z), n, 1e-5);
            EXPECT_NEAR(noise3d(x, y - 256, z), n, 1e-5);
            EXPECT_NEAR(noise3d(x, y, z + 512), n, 1e-5);
            EXPECT_NEAR(noise2d(x - 256, y + 256), noise2d(x, y), 1e-5);
        }
    }
}

TEST_F(Noise, TwoDimensionsAreTheFlatCaseOfThree) {
    for (double x = -5.3; x < 5; x += 0.37) {
        for (double y = -4.1; y < 6; y += 0.41) EXPECT_EQ(noise2d(x, y), noise3d(x, y, 0.0)) << x << ' ' << y;
    }
}

TEST_F(Noise, SmoothAndBounded) {
    double lowest = 0, highest = 0;
    for (double x = 0.05; x < 20; x += 0.1) {
        for (double y = 0.05; y < 20; y += 0.1) {
            const double n = noise3d(x, y, 0.3 * x);
            lowest = std::min(lowest, n);
            highest = std::max(highest, n);
            // Continuous: a small step changes the value a little.
            EXPECT_LT(std::fabs(noise3d(x + 0.001, y, 0.3 * x) - n), 0.01);
        }
    }
    EXPECT_GT(lowest, -1.1);
    EXPECT_LT(highest, 1.1);
    EXPECT_LT(lowest, -0.3);  // it varies
    EXPECT_GT(highest, 0.3);
}

}  // namespace
