#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "game/random.h"
#include "game/worldgen.h"
#include "shell/shell.h"

namespace {

using Map = std::vector<uint32_t>;

Map copymap(const void* map) {
    Map copy(MAPSIZE * MAPSIZE);
    std::memcpy(copy.data(), map, copy.size() * sizeof(uint32_t));
    return copy;
}

// Everything the generators make, in start-up order from a fresh random sequence.
struct World {
    Map gate0, gate1, texture, radius, radiussq, transposed;
    uint32_t endstate;
};

World generateworld(int threads) {
    cpucount = threads;
    randstate = 1;
    initnoise();
    generategate(0);
    generategate(1);
    generateduct();
    return {copymap(gatetexture[0]), copymap(gatetexture[1]), copymap(ducttexture), copymap(ductradius),
            copymap(ductradiussq), copymap(ducttransposed), randstate};
}

uint32_t at(const Map& map, int row, int column) {
    return map[row * MAPSIZE + column];
}

class Generated : public testing::Test {
protected:
    static void SetUpTestSuite() { world = std::make_unique<World>(generateworld(1)); }
    static void TearDownTestSuite() { world.reset(); }
    static std::unique_ptr<World> world;
};

std::unique_ptr<World> Generated::world;

TEST_F(Generated, SameMapsOnAnyNumberOfThreads) {
    const World threaded = generateworld(4);
    EXPECT_EQ(threaded.endstate, world->endstate);
    EXPECT_TRUE(threaded.gate0 == world->gate0);
    EXPECT_TRUE(threaded.gate1 == world->gate1);
    EXPECT_TRUE(threaded.texture == world->texture);
    EXPECT_TRUE(threaded.radius == world->radius);
    EXPECT_TRUE(threaded.radiussq == world->radiussq);
    EXPECT_TRUE(threaded.transposed == world->transposed);
}

TEST_F(Generated, DuctRadiiAndDerivedMaps) {
    int lowest = 1000, highest = 0;
    for (int r = 0; r < MAPSIZE; r++) {
        for (int c = 0; c < MAPSIZE; c++) {
            const int32_t radius = static_cast<int32_t>(at(world->radius, r, c));
            ASSERT_GE(radius, 128) << r << ' ' << c;
            ASSERT_LE(radius, 383) << r << ' ' << c;
            lowest = std::min(lowest, radius);
            highest = std::max(highest, radius);
            const uint32_t pixel = at(world->texture, r, c);
            ASSERT_EQ(pixel >> 24, static_cast<uint32_t>(radius - 128));
            ASSERT_EQ(static_cast<int32_t>(at(world->radiussq, r, c)), radius * radius * 256);
            ASSERT_EQ(at(world->transposed, c, r), pixel & 0x00FFFFFF);
        }
    }
    // The bumps dip to 160; the cell pattern rises above 256 where the cell depth turns negative.
    EXPECT_LE(lowest, 170);
    EXPECT_GT(highest, 256);
}

TEST_F(Generated, DuctCachePictureRoundTrip) {
    std::memcpy(ducttexture, world->texture.data(), sizeof ducttexture);
    std::memcpy(ductradius, world->radius.data(), sizeof ductradius);
    Map file(MAPSIZE * MAPSIZE);
    for (int r = 0; r < MAPSIZE; r++) {
        for (int c = 0; c < MAPSIZE; c++) {
            file[r * MAPSIZE + c] = ductcachepixel(r, c);
            ASSERT_EQ(file[r * MAPSIZE + c] >> 24, 383u - at(world->radius, r, c));
        }
    }
    // As if decoded from the file, with the maps derived from it wiped first.
    std::memcpy(ducttexture, file.data(), sizeof ducttexture);
    std::memset(ductradius, 0, sizeof ductradius);
    std::memset(ductradiussq, 0, sizeof ductradiussq);
    std::memset(ducttransposed, 0, sizeof ducttransposed);
    deriveductmaps();
    EXPECT_TRUE(copymap(ducttexture) == world->texture);
    EXPECT_TRUE(copymap(ductradius) == world->radius);
    EXPECT_TRUE(copymap(ductradiussq) == world->radiussq);
    for (int r = 0; r < MAPSIZE; r++) {
        for (int c = 0; c < MAPSIZE; c++) {
            // Loaded, the transposed map carries the alpha byte too.
            ASSERT_EQ(ducttransposed[c][r], at(world->texture, r, c));
        }
    }
}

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

TEST_F(Generated, GatesAreOpenNearTheAxis) {
    for (const Map* gate : {&world->gate0, &world->gate1}) {
        for (int row = 0; row < MAPSIZE; row++) {
            for (int column = 0; column < 8; column++) ASSERT_EQ(at(*gate, row, column) >> 24, 0u) << row << ' ' << column;
        }
    }
}

TEST_F(Generated, GateRingWaveAndHoles) {
    const struct {
        int column;
        uint32_t alpha;
    } wave[] = {{672, 192}, {704, 128}, {736, 64}, {1023, 125}};
    for (const Map* gate : {&world->gate0, &world->gate1}) {
        for (const auto& w : wave) EXPECT_EQ(at(*gate, 5, w.column) >> 24, w.alpha) << w.column;
        int holes = 0;
        for (int row = 0; row < MAPSIZE; row++) holes += at(*gate, row, 768) >> 24 == 0;
        EXPECT_EQ(holes, 16 * 17);  // sixteen holes, each 17 rows high on its centre column
        EXPECT_EQ(at(*gate, 32, 768) >> 24, 0u);
        EXPECT_EQ(at(*gate, 32, 787) >> 24, 0u);
        EXPECT_NE(at(*gate, 32, 788) >> 24, 0u);
    }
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
