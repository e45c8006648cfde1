// The whole world as a first start-up makes it: generated, written as cache pictures, and
// the same on any number of threads and from the tool.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/random.h"
#include "game/startup.h"
#include "game/state.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

using Map = std::vector<uint32_t>;

// The size can be checked exactly because stored blocks are not compressed, so the length does not
// depend on the pixels.
constexpr std::uintmax_t PICTUREBYTES = 4200511;  // 1024 x 1024 RGBA in stored blocks
const char* const picturenames[] = {"gate00.png", "gate01.png", "cyltex.png"};

// Takes a void pointer because the maps do not all share one element type. The source must hold at
// least MAPSIZE * MAPSIZE words of 32 bits, as nothing here checks its size.
Map copymap(const void* map) {
    Map copy(MAPSIZE * MAPSIZE);
    std::memcpy(copy.data(), map, copy.size() * sizeof(uint32_t));
    return copy;
}

uint32_t at(const Map& map, int row, int column) {
    return map[row * MAPSIZE + column];
}

// Everything the generators make.
struct World {
    Map gate0, gate1, texture, radius, radiussq, transposed;
    // Compared as well as the maps, so a run that drew a different number of random values is
    // noticed even if its pictures match.
    uint32_t endstate;
};

// The values are matched to the members of World by position. All six maps have the same type, so
// a swapped pair would still compile.
World currentworld() {
    return {copymap(gatetexture[0]), copymap(gatetexture[1]), copymap(ducttexture), copymap(ductradius),
            copymap(ductradiussq), copymap(ducttransposed), randstate};
}

// The picture as 0xAARRGGBB words, decoded by libpng; empty when it cannot be read.
Map readpng(const fs::path& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
    Map pixels(static_cast<size_t>(image.width) * image.height);
    // The size is checked before decoding because at() indexes with MAPSIZE as the row length. A
    // row stride of 0 tells libpng that the rows are packed without gaps.
    if (image.width != MAPSIZE || image.height != MAPSIZE ||
        !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        // Needed when the size is wrong, since the opened image is then never finished; after a
        // failed finish it does no harm.
        png_image_free(&image);
        return {};
    }
    return pixels;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One start-up with a fresh random sequence, in a folder of its own for the pictures.
class FirstStartup : public testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one start-up and its files. The process id
    // in the folder name keeps runs at the same time apart, and the first remove_all clears what
    // an earlier process with that id left. The working directory has to change before
    // gamestartup, because the tests open the pictures by bare file name.
    static void SetUpTestSuite() {
        previous = fs::current_path();
        folder = fs::temp_directory_path() / ("skorrel-world-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
        // SameMapsOnOneThread starts from this same seed; the two must stay equal for its
        // comparison to hold.
        randstate = 1;
        // Named strings give argv writable characters that live until gamestartup returns.
        std::string a0 = "exe", a1 = "/640x480", a2 = "-FULL";
        char* argv[] = {a0.data(), a1.data(), a2.data()};
        result = gamestartup(3, argv);
        finishcachepictures();
        world = std::make_unique<World>(currentworld());
    }
    static void TearDownTestSuite() {
        world.reset();
        // Leaves the folder before deleting it, so the process is not left in a directory that no
        // longer exists.
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    static fs::path previous, folder;
    static int result;
    static std::unique_ptr<World> world;
};

fs::path FirstStartup::previous, FirstStartup::folder;
int FirstStartup::result;
std::unique_ptr<World> FirstStartup::world;

// The size argument gives 640 and 480, and from them the centre 320, 240. These are the live
// globals, not the snapshot, so a test that changes one of them could disturb this one.
TEST_F(FirstStartup, SettingsAndStartValues) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(screenwidth, 640);
    EXPECT_EQ(screenheight, 480);
    EXPECT_EQ(fullscreenflag, 1);
    EXPECT_EQ(screenbits, 32);
    EXPECT_STREQ(windowtitle, "Skorrel by Quenbrathian");
    EXPECT_GE(cpucount, 1);
    EXPECT_EQ(screencentrex, 320.0f);
    EXPECT_EQ(screencentrey, 240.0f);
    EXPECT_EQ(zoom, 320.0f);
    EXPECT_EQ(cameraforward.z, 1.0f);
    EXPECT_EQ(frametimes[127], 0x7F7F7F7F);
    EXPECT_EQ(frameorder[127], 127);
    EXPECT_EQ(framecount, 0);
    EXPECT_EQ(objectcount, 1);
    EXPECT_EQ(objects[0].type, OBJ_PLAYER);
    EXPECT_EQ(costablefix[512], -16384);  // the tables are built
}

// The gate pictures hold the map words as they are. The duct picture keeps the texture's colour
// but puts the radius in the alpha byte, so it needs a comparison pixel by pixel.
TEST_F(FirstStartup, CachePicturesHoldTheMaps) {
    const Map* gates[] = {&world->gate0, &world->gate1};
    for (int g = 0; g < 2; g++) {
        ASSERT_EQ(fs::file_size(picturenames[g]), PICTUREBYTES);
        EXPECT_TRUE(readpng(picturenames[g]) == *gates[g]) << picturenames[g];  // words unchanged
    }
    ASSERT_EQ(fs::file_size("cyltex.png"), PICTUREBYTES);
    const Map duct = readpng("cyltex.png");
    // readpng returns an empty map on failure, so this must stop the test before at() indexes into
    // it.
    ASSERT_EQ(duct.size(), size_t{MAPSIZE * MAPSIZE});
    for (int r = 0; r < MAPSIZE; r++) {
        for (int c = 0; c < MAPSIZE; c++) {
            const uint32_t pixel = at(duct, r, c);
            ASSERT_EQ(pixel & 0x00FFFFFF, at(world->texture, r, c) & 0x00FFFFFF) << r << ' ' << c;
            // Radius 128 is stored as alpha 255 and radius 383 as alpha 0, so the permitted range
            // just fills the byte.
            ASSERT_EQ(pixel >> 24, 383 - at(world->radius, r, c)) << r << ' ' << c;
        }
    }
}

TEST_F(FirstStartup, ToolWritesTheSameFiles) {
    fs::create_directory("tool");
    // The command inherits the test's working directory, so the relative name is the folder
    // created above.
    const std::string command = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool world tool";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : picturenames) EXPECT_TRUE(contents(name) == contents(fs::path("tool") / name)) << name;
}

// Tries a folder that does not exist, no folder at all, and a plain file in place of one. The last
// check makes sure the refusal did not create the missing folder.
TEST_F(FirstStartup, ToolRefusesBadArguments) {
    const std::string tool = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool world";
    EXPECT_NE(std::system((tool + " missing 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " 2>/dev/null").c_str()), 0);
    std::ofstream("file") << "x";
    EXPECT_NE(std::system((tool + " file 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(fs::exists("missing"));
}

// Overwrites the live maps, which is why the expected ones are kept as copies in world. The seed
// is reset before initnoise so that the noise table and the maps start from the same random state
// as the start-up.
TEST_F(FirstStartup, SameMapsOnOneThread) {
    cpucount = 1;
    randstate = 1;
    initnoise();
    generategate(0);
    generategate(1);
    generateduct();
    const World single = currentworld();
    EXPECT_EQ(single.endstate, world->endstate);
    EXPECT_TRUE(single.gate0 == world->gate0);
    EXPECT_TRUE(single.gate1 == world->gate1);
    EXPECT_TRUE(single.texture == world->texture);
    EXPECT_TRUE(single.radius == world->radius);
    EXPECT_TRUE(single.radiussq == world->radiussq);
    EXPECT_TRUE(single.transposed == world->transposed);
}

TEST_F(FirstStartup, DuctRadiiAndDerivedMaps) {
    // Both start outside the permitted 128 to 383, so the first radius replaces them.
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
            // At the largest radius this is 383 * 383 * 256 = 37552384, well inside 32 bits.
            ASSERT_EQ(static_cast<int32_t>(at(world->radiussq, r, c)), radius * radius * 256);
            ASSERT_EQ(at(world->transposed, c, r), pixel & 0x00FFFFFF);
        }
    }
    // The bumps dip to 160; the cell pattern rises above 256 where the cell depth turns negative.
    EXPECT_LE(lowest, 170);
    EXPECT_GT(highest, 256);
}

TEST_F(FirstStartup, DuctCachePictureRoundTrip) {
    // Restores both maps from the snapshot, so the result does not depend on what earlier tests
    // left in them.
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
    // Has to turn the file's alpha back into a radius and then into the texture's own alpha.
    // Radius 160 is stored as 383 - 160 = 223, and must come back as radius 160 with texture alpha
    // 160 - 128 = 32.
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


TEST_F(FirstStartup, GatesAreOpenNearTheAxis) {
    for (const Map* gate : {&world->gate0, &world->gate1}) {
        for (int row = 0; row < MAPSIZE; row++) {
            for (int column = 0; column < 8; column++) ASSERT_EQ(at(*gate, row, column) >> 24, 0u) << row << ' ' << column;
        }
    }
}

TEST_F(FirstStartup, GateRingWaveAndHoles) {
    // Between columns 672 and 736 the alpha falls by 64 every 32 columns, or two a column.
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
        // Along row 32 the hole is still open 19 columns out from its centre column 768, and
        // closed at the twentieth.
        EXPECT_EQ(at(*gate, 32, 787) >> 24, 0u);
        EXPECT_NE(at(*gate, 32, 788) >> 24, 0u);
    }
}

}  // namespace
