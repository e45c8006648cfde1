// The texture cache reads a user's own picture in any format under the cache file's name:
// the format comes from the bytes, not the name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "game/world/worldgen.h"
#include "references.h"

namespace fs = std::filesystem;

namespace {

// Encodes one picture as GIF, BMP3, TGA, PCX and DDS in turn, puts each under the same .png name
// in a folder of this process's own, and loads it with loadcachepicture. The map is compared with
// what decodewhole makes of the same bytes, not with the source picture, whose colours a GIF
// palette would change.
TEST(TextureCache, TakesEveryFormatUnderItsPngName) {
    const fs::path previous = fs::current_path();
    const fs::path folder = fs::temp_directory_path() / ("skorrel-texturecache-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    static uint32_t map[MAPSIZE][MAPSIZE];
    for (const char* format : {"GIF", "BMP3", "TGA", "PCX", "DDS"}) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t> file = magickencode(corpus() + "pillow/hopper/hopper.png",
                                                       "-resize 1024x1024! -define dds:mipmaps=0",
                                                       std::string(format) + ":texture");
        ASSERT_FALSE(file.empty());
        writefile((folder / "gate00.png").string(), file);
        // The relative name is looked up here, so the old directory returns before the assertions,
        // which leave the test on failure.
        fs::current_path(folder);
        std::memset(map, 0, sizeof map);
        const int loaded = loadcachepicture("gate00.png", map);
        fs::current_path(previous);
        ASSERT_EQ(loaded, 1);
        const Picture expected = decodewhole(file);
        ASSERT_EQ(expected.pixels.size(), size_t{MAPSIZE} * MAPSIZE);
        EXPECT_EQ(std::memcmp(map, expected.pixels.data(), sizeof map), 0);
        EXPECT_NE(map[512][512], 0u);
    }
    fs::remove_all(folder);
}

}  // namespace
