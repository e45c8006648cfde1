#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/world/worldgen.h"

namespace {

class Tables : public testing::Test {
protected:
    static void SetUpTestSuite() { buildlookuptables(); }
};

TEST_F(Tables, CircleCheckValues) {
    EXPECT_EQ(costable[0], 1.0f);
    EXPECT_EQ(sintable[256], 1.0f);
    EXPECT_EQ(costablefix[512], -16384);
    EXPECT_EQ(sintablefix[256], 16384);
    EXPECT_EQ(sintablefix[768], -16384);
    EXPECT_EQ(costable[1024], costable[0]);
    EXPECT_EQ(sintable[1024], sintable[0]);
    EXPECT_EQ(costablefix[1024], costablefix[0]);
    EXPECT_EQ(sintablefix[1024], sintablefix[0]);
}

TEST_F(Tables, CircleFollowsSineAndCosine) {
    for (int i = 0; i <= 1024; i++) {
        const double angle = i * 2 * std::numbers::pi / 1024;
        EXPECT_NEAR(costable[i], std::cos(angle), 1e-6) << i;
        EXPECT_NEAR(sintable[i], std::sin(angle), 1e-6) << i;
        EXPECT_EQ(costablefix[i], std::lrint(16384.0 * costable[i])) << i;
        EXPECT_EQ(sintablefix[i], std::lrint(16384.0 * sintable[i])) << i;
    }
}

TEST_F(Tables, ShadeFallsFromFullToNothing) {
    for (int lane = 0; lane < 4; lane++) {
        EXPECT_EQ(shadescale[0][lane], 256);
        EXPECT_EQ(shadescale[2047][lane], 0);
    }
    for (int k = 0; k < 2048; k++) {
        const double ideal = 256.0 * (1.0 - (k / 2048.0) * (k / 2048.0));
        EXPECT_NEAR(shadescale[k][0], ideal, 1.0) << k;
        if (k > 0) {
            EXPECT_LE(shadescale[k][0], shadescale[k - 1][0]) << k;
        }
        for (int lane = 0; lane < 4; lane++) {
            EXPECT_EQ(shadescale[k][lane], shadescale[k][0]);
            EXPECT_EQ(shadefog[k][lane], 0);  // the fog colour is black
        }
    }
}

}  // namespace
