#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/render/depthshade.h"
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

// The circle as the renderers use it: points one 1024th of a turn apart on the unit circle,
// and the fixed-point tables the same points at radius 16384.
TEST_F(Tables, CircleStepsAroundInEqualTurns) {
    const double step = 2 * std::numbers::pi / 1024;
    for (int i = 0; i <= 1024; i++) {
        EXPECT_NEAR(std::hypot(costable[i], sintable[i]), 1.0, 1e-6) << i;
        EXPECT_NEAR(std::hypot(costablefix[i], sintablefix[i]), 16384.0, 0.75) << i;
        EXPECT_NEAR(costablefix[i] / 16384.0, costable[i], 0.5 / 16384) << i;
        EXPECT_NEAR(sintablefix[i] / 16384.0, sintable[i], 0.5 / 16384) << i;
        if (i > 0) {
            const double turn = std::atan2(costable[i - 1] * sintable[i] - sintable[i - 1] * costable[i],
                                           costable[i - 1] * costable[i] + sintable[i - 1] * sintable[i]);
            EXPECT_NEAR(turn, step, 1e-6) << i;
        }
    }
}

// Through the shade, every channel of a colour fades from itself near by into the fog colour
// far away, keeping about 1 - (k / 2048)^2 of the colour at step k (the 256 steps of the
// shade and their truncations put it up to three units off).
TEST_F(Tables, ShadeFadesEveryChannelIntoTheFog) {
    fogcolour = 0x2050A0;
    buildlookuptables();
    for (const uint32_t colour : {0xFFFFFFu, 0x000000u, 0x80C010u}) {
        EXPECT_EQ(depthshade(colour, 0), colour);
        EXPECT_EQ(depthshade(colour, 2047), fogcolour);
        for (int k = 0; k < 2048; k++) {
            const double kept = 1.0 - (k / 2048.0) * (k / 2048.0);
            for (int shift : {0, 8, 16}) {
                const int c = int(colour >> shift & 255), f = int(fogcolour >> shift & 255);
                const int shown = int(depthshade(colour, k) >> shift & 255);
                ASSERT_NEAR(shown, c * kept + f * (1 - kept), 3.0) << std::hex << colour << std::dec << " k " << k;
                ASSERT_TRUE(shown >= std::min(c, f) - 1 && shown <= std::max(c, f) + 1) << k;  // never past either end
            }
        }
    }
    fogcolour = 0;
    buildlookuptables();
}

}  // namespace
