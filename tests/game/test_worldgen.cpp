#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "game/random.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

namespace {

TEST(DuctCache, AlphaExtremes) {
    ducttexture[3][5] = 0xFF123456;  // file alpha 255: the nearest wall
    ducttexture[7][9] = 0x00654321;  // file alpha 0: the farthest
    deriveductmaps();
    EXPECT_EQ(ductradius[3][5], 128);
    EXPECT_EQ(ducttexture[3][5], 0x00123456u);
    EXPECT_EQ(ductradiussq[3][5], 128 * 128 * 256);
    EXPECT_EQ(ductradius[7][9], 383);
    EXPECT_EQ(ducttexture[7][9], 0xFF654321u);
    EXPECT_EQ(ducttransposed[9][7], 0xFF654321u);
    EXPECT_EQ(ductcachepixel(3, 5), 0xFF123456u);
    EXPECT_EQ(ductcachepixel(7, 9), 0x00654321u);
}

// All cells in one row, four columns apart: no cell is too far in rows, so the downward
// scan goes all the way round and the cell after the start is never looked at.
TEST(DuctCells, ScanAllTheWayRound) {
    for (int j = 0; j < DUCTCELLS; j++) {
        cellrow[j] = 10;
        cellcolumn[j] = 4 * j;
    }
    const NearestCells n = nearestcells(0, 2.0f, 5.0f);
    EXPECT_EQ(n.index, 0);
    EXPECT_EQ(n.best, 4 * 2 * 2 + 8 * 5 * 5);
    EXPECT_EQ(n.second, 4 * 6 * 6 + 8 * 5 * 5);  // cells 2 and 255; cell 1 is as near as cell 0
}

TEST(GateStages, ColumnZeroIsBlackAfterShading) {
    randstate = 1;
    cpucount = 2;
    initnoise();
    for (int g = 0; g < 2; g++) {
        patterngate(g);
        shadegate(g, ducttexture);
        int lit = 0;
        for (int row = 0; row < MAPSIZE; row++) {
            ASSERT_EQ(ducttexture[row][0], gatetexture[g][row][0] & 0xFF000000) << row;
            lit += (ducttexture[row][1] & 0x00FFFFFF) != 0;
            for (int column = 0; column < MAPSIZE; column++) {
                ASSERT_EQ(ducttexture[row][column] >> 24, gatetexture[g][row][column] >> 24);
            }
        }
        EXPECT_EQ(lit, MAPSIZE);
    }
}

// Gate 1's holes draw no random numbers and repeat the colour before them; every other
// pixel draws two.
TEST(GateStages, BlockHolesDrawNothing) {
    randstate = 1;
    cpucount = 2;
    initnoise();
    uint32_t expected = randstate;
    patterngate(1);
    uint32_t previous = 0;
    int holes = 0;
    for (int row = 0; row < MAPSIZE; row++) {
        for (int column = 0; column < MAPSIZE; column++) {
            const uint32_t pixel = gatetexture[1][row][column];
            const uint32_t colour = pixel & 0x00FFFFFF;
            if (column < 641 && pixel >> 24 == 0) {
                ASSERT_EQ(colour, previous) << row << ' ' << column;
                holes++;
            } else {
                for (int draw = 0; draw < 2; draw++) expected = expected * 214013u + 2531011u;
                if (column < 641) {
                    for (int shift = 0; shift < 24; shift += 8) ASSERT_LE((colour >> shift) & 255, 0x6Fu);
                } else {
                    ASSERT_EQ((colour - 0x504030) & ~0x070707u, 0u) << row << ' ' << column;
                }
            }
            previous = colour;
        }
    }
    EXPECT_GT(holes, 10000);
    EXPECT_EQ(randstate, expected);
}

TEST(ColourSteps, LaneArithmetic) {
    EXPECT_EQ(lerpchannels(0x10204080, 0xFF0000FF, 16384), 0x871020BFu);
    EXPECT_EQ(lerpchannels(0x10101010, 0x20000020, -100), 0x0F10100Fu);  // floors, never truncates
    EXPECT_EQ(lerpchannels(0x00FF00FF, 0xFF00FF00, 0), 0x00FF00FFu);
    EXPECT_EQ(lerpchannels(0x00FF00FF, 0xFF00FF00, 32768), 0xFF00FF00u);
    EXPECT_EQ(lerpchannels(0x80808080, 0xFF00FF00, 65535), 0xFF00FF00u);  // clamped
    EXPECT_EQ(scalechannels(0xFF804001, 40000), 0xFF9C4E01u);
    EXPECT_EQ(scalechannels(0x10203040, 32768), 0x10203040u);
}

TEST(ColourSteps, ReliefShade) {
    EXPECT_EQ(reliefshade(0x7F404040, 0, 0, 1), 0x7F5D5769u);
    EXPECT_EQ(reliefshade(0x7F404040, 0, 0, 2.5f), 0x7F5D5769u);  // only the direction counts
    EXPECT_EQ(reliefshade(0x00808080, 0.6f, -0.8f, 0), 0x00715C61u);
    EXPECT_EQ(reliefshade(0x12C0FF10, -1, 1, 0.5f), 0x12F1F71Bu);
}

TEST(ColourSteps, SoftenPassSpreadsOnePixel) {
    auto source = std::make_unique<uint32_t[][MAPSIZE]>(MAPSIZE);
    auto target = std::make_unique<uint32_t[][MAPSIZE]>(MAPSIZE);
    for (int row = 0; row < MAPSIZE; row++) {
        for (int column = 0; column < MAPSIZE; column++) source[row][column] = 0x55000000;
    }
    source[0][0] = 0x9900C800;  // green 200, in the corner: its neighbours wrap
    cpucount = 3;
    softenpass(source.get(), target.get());
    EXPECT_EQ(target[0][0], 0x99004900u);  // 200 pulled down to 73
    for (auto [row, column] : {std::pair{0, 1}, {0, 1023}, {1, 0}, {1023, 0}}) {
        EXPECT_EQ(target[row][column], 0x55001F00u) << row << ' ' << column;  // average 50, pulled to 31
    }
    EXPECT_EQ(target[1][1], 0x55000000u);
    EXPECT_EQ(target[512][512], 0x55000000u);
}

}  // namespace
