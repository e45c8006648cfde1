// The texture cache across start-ups: pictures load when they are good, and a missing,
// wrong-sized or damaged one is generated again and rewritten.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/random.h"
#include "game/startup.h"
#include "game/world/worldgen.h"
#include "picture/picture.h"
#include "picture/pngwrite.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint32_t> copymap(const void* map) {
    std::vector<uint32_t> copy(MAPSIZE * MAPSIZE);
    std::memcpy(copy.data(), map, copy.size() * sizeof(uint32_t));
    return copy;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void filesize(const fs::path& path, int* width, int* height) {
    const std::string data = contents(path);
    picturesize(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()), width, height);
}

// A start-up as a new process would run it: the random sequence from its beginning; then
// the pictures it writes beside the game are waited for.
int startup() {
    randstate = 1;
    std::string exe = "exe";
    char* argv[] = {exe.data(), nullptr};
    const int result = gamestartup(1, argv);
    finishcachepictures();
    return result;
}

// The radii of the duct a start-up makes when both gates come from their pictures: it draws
// straight after the noise, sooner in the random sequence than in a first start-up.
std::vector<uint32_t> ductafternoise() {
    randstate = 1;
    initnoise();
    generateduct();
    return copymap(ductradius);
}

// Runs the test inside a folder of its own.
class CacheFolder : public testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        folder = fs::temp_directory_path() / ("skorrel-cache-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    void TearDown() override {
        cachedirectory = "";
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    fs::path previous, folder;
};

TEST_F(CacheFolder, PicturesAcrossStartups) {
    ASSERT_EQ(startup(), 0);
    const auto gate0 = copymap(gatetexture[0]), gate1 = copymap(gatetexture[1]);
    const auto texture = copymap(ducttexture), radius = copymap(ductradius), radiussq = copymap(ductradiussq);
    const std::string gate0file = contents("gate00.png"), gate1file = contents("gate01.png"),
                      ductfile = contents("cyltex.png");
    ASSERT_FALSE(ductfile.empty());

    {
        SCOPED_TRACE("every picture cached");
        std::memset(ductradius, 0, sizeof ductradius);
        ASSERT_EQ(startup(), 0);
        EXPECT_EQ(copymap(gatetexture[0]), gate0);
        EXPECT_EQ(copymap(gatetexture[1]), gate1);
        EXPECT_EQ(copymap(ductradius), radius);
        EXPECT_EQ(copymap(ductradiussq), radiussq);
        for (int i : {0, 4097, 523777, 1048575}) {
            const int row = i / MAPSIZE, column = i % MAPSIZE;
            EXPECT_EQ(ducttexture[row][column] & 0xFFFFFF, texture[i] & 0xFFFFFF);
            EXPECT_EQ(ducttransposed[column][row], (ducttexture[row][column] & 0xFFFFFF) |
                                                       uint32_t(ductradius[row][column] - 128) << 24);
        }
        EXPECT_EQ(contents("cyltex.png"), ductfile);
    }
    {
        SCOPED_TRACE("a 512 x 512 gate and a missing duct picture");
        ASSERT_EQ(pngwritebegin("gate00.png", 512, 512), 1);
        for (int i = 0; i < 512 * 512; i++) pngwritepixel(0xFF00FF00u);
        fs::remove("cyltex.png");
        ASSERT_EQ(startup(), 0);
        // Gate 0 is made first, from the start of the sequence, so it comes out as before.
        EXPECT_EQ(copymap(gatetexture[0]), gate0);
        EXPECT_EQ(contents("gate00.png"), gate0file);
        EXPECT_EQ(contents("gate01.png"), gate1file);
        int w = 0, h = 0;
        filesize("cyltex.png", &w, &h);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 1024);
        EXPECT_NE(copymap(ductradius), radius);  // gate 1 was not made again
    }
    {
        SCOPED_TRACE("a damaged duct picture");
        const std::string written = contents("cyltex.png");
        std::ofstream("cyltex.png", std::ios::binary | std::ios::trunc).write(written.data(), written.size() / 2);
        ASSERT_EQ(startup(), 0);
        EXPECT_EQ(contents("cyltex.png").size(), written.size());
        EXPECT_EQ(copymap(ductradius), ductafternoise());  // only the duct was made
    }
}

// With a cache folder (the user's, on Linux): generated pictures are written there, its
// folder made first, and nothing goes into the working directory; later starts read them
// from there; a picture in the working directory still comes first.
TEST_F(CacheFolder, PicturesInTheCacheFolder) {
    const fs::path cache = folder / "cache" / "skorrel";
    const std::string cachepath = cache.string();
    cachedirectory = cachepath.c_str();
    ASSERT_EQ(startup(), 0);
    const auto gate0 = copymap(gatetexture[0]), radius = copymap(ductradius);
    for (const char* name : {"gate00.png", "gate01.png", "cyltex.png"}) {
        EXPECT_EQ(fs::file_size(cache / name), 4200511u) << name;
        EXPECT_FALSE(fs::exists(name)) << name;
    }
    const std::string ductfile = contents(cache / "cyltex.png");

    // Read back: the same maps, nothing rewritten.
    std::memset(ductradius, 0, sizeof ductradius);
    ASSERT_EQ(startup(), 0);
    EXPECT_EQ(copymap(gatetexture[0]), gate0);
    EXPECT_EQ(copymap(ductradius), radius);
    EXPECT_EQ(contents(cache / "cyltex.png"), ductfile);

    // A user's own gate in the working directory replaces the generated one.
    ASSERT_EQ(pngwritebegin("gate00.png", MAPSIZE, MAPSIZE), 1);
    for (int i = 0; i < MAPSIZE * MAPSIZE; i++) pngwritepixel(0x80FF00FFu);
    ASSERT_EQ(pngwritecomplete(), 1);
    ASSERT_EQ(startup(), 0);
    EXPECT_EQ(gatetexture[0][17][923], 0x80FF00FFu);
    EXPECT_EQ(copymap(ductradius), radius);
}

TEST(CacheUnwritable, StartsWithoutWritingAnything) {
    const fs::path previous = fs::current_path();
    fs::current_path("/proc");  // no file can be created here, not even by root
    std::memset(ductradius, 0, sizeof ductradius);
    const int result = startup();
    fs::current_path(previous);
    EXPECT_EQ(result, 0);
    EXPECT_GE(ductradius[5][7], 128);
    EXPECT_FALSE(fs::exists("/proc/cyltex.png"));
}

}  // namespace
