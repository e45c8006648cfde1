/*
 * Runs a whole start-up in an empty folder, then compares the parsed options, the initial state
 * and the written PNG files with the globals that gamestartup leaves in memory. Relative file
 * names work because the fixture makes its temporary folder the current one. The command-line tool
 * then has to produce identical files, and a second test gives that tool unusable folder
 * arguments.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/random.h"
#include "game/state.h"
#include "game/worldgen.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

// The size adds up as 1024 rows of 1 + 4096 bytes, a 5-byte block header for each row, 6 bytes of
// zlib framing and 57 of PNG signature and chunks.
constexpr std::uintmax_t PICTUREBYTES = 4200511;  // 1024 x 1024 RGBA in stored blocks

// A fresh folder that the test works in and removes afterwards.
class InTemporaryFolder : public testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        // The process id keeps test processes running at the same time apart; a leftover folder
        // under a reused id is cleared below.
        folder = fs::temp_directory_path() / ("skorrel-startup-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    void TearDown() override {
        // Leave the folder before deleting it, so that the process never has a removed working
        // directory.
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    fs::path previous, folder;
};

// The picture as 0xAARRGGBB words, decoded by libpng.
std::vector<uint32_t> readpng(const fs::path& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    // The size is tested first, so a picture of another size is never decoded. Callers see a
    // failure as an empty vector, which their size assertion catches before they index it.
    if (image.width != MAPSIZE || image.height != MAPSIZE ||
        !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(InTemporaryFolder, StartupGeneratesAndWritesTheWorld) {
    // The gate patterns draw from this state, so it is set before the start-up generates them.
    randstate = 1;
    std::string a0 = "exe", a1 = "/640x480", a2 = "-FULL";
    char* argv[] = {a0.data(), a1.data(), a2.data()};
    ASSERT_EQ(gamestartup(3, argv), 0);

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
    EXPECT_EQ(objectcount, 1);
    EXPECT_EQ(objects[0].type, OBJ_PLAYER);
    EXPECT_EQ(costablefix[512], -16384);  // the tables are built

    for (int g = 0; g < 2; g++) {
        const fs::path name = g == 0 ? "gate00.png" : "gate01.png";
        ASSERT_EQ(fs::file_size(name), PICTUREBYTES);
        const std::vector<uint32_t> gate = readpng(name);
        ASSERT_EQ(gate.size(), size_t{MAPSIZE * MAPSIZE});
        for (int r = 0; r < MAPSIZE; r++) {
            for (int c = 0; c < MAPSIZE; c++) ASSERT_EQ(gate[r * MAPSIZE + c], gatetexture[g][r][c]) << r << ' ' << c;
        }
    }
    ASSERT_EQ(fs::file_size("cyltex.png"), PICTUREBYTES);
    const std::vector<uint32_t> duct = readpng("cyltex.png");
    ASSERT_EQ(duct.size(), size_t{MAPSIZE * MAPSIZE});
    for (int r = 0; r < MAPSIZE; r++) {
        for (int c = 0; c < MAPSIZE; c++) {
            const uint32_t pixel = duct[r * MAPSIZE + c];
            // Only the colour is compared directly, since the top byte in memory is not the file's
            // alpha.
            ASSERT_EQ(pixel & 0x00FFFFFF, ducttexture[r][c] & 0x00FFFFFF) << r << ' ' << c;
            // The file's alpha encodes the radius backwards: 128 is stored as 255 and 383 as 0.
            ASSERT_EQ(static_cast<int32_t>(pixel >> 24), 383 - ductradius[r][c]) << r << ' ' << c;
        }
    }

    // The tool writes the same three files, byte for byte.
    fs::create_directory("tool");
    const std::string command = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool world tool";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : {"gate00.png", "gate01.png", "cyltex.png"}) {
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
        EXPECT_TRUE(contents(name) == contents(fs::path("tool") / name)) << name;
    }
}

TEST_F(InTemporaryFolder, ToolRefusesBadArguments) {
    const std::string tool = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool world";
    EXPECT_NE(std::system((tool + " missing 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " 2>/dev/null").c_str()), 0);
    // The temporary stream closes at the end of this statement, so the file exists before the tool
    // runs.
    std::ofstream("file") << "x";
    EXPECT_NE(std::system((tool + " file 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(fs::exists("missing"));
}

}  // namespace
