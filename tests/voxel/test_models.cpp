// The game's four models as skorrel-assets builds them.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "assets.h"
#include "modelbytes.h"

namespace {

// Builds all the models and returns a copy of one member's bytes. An unknown name records a
// failure and yields an empty vector, so the caller still runs on.
std::vector<uint8_t> member(const char* name) {
    std::vector<AssetMember> members;
    assetmodels(members);
    for (AssetMember& m : members) {
        if (m.name == name) return m.data;
    }
    ADD_FAILURE() << name << " is not built";
    return {};
}

// Levels count the full model too. Sizes halve rounding up while all three exceed 2: the bird goes
// 32 x 40 x 16, 16 x 20 x 8, 8 x 10 x 4, 4 x 5 x 2, which makes 4. The dot is only 2 deep, so it
// has no mip.
TEST(Models, FourModelsOfTheirSizes) {
    struct Case {
        const char* name;
        int sx, sy, sz, levels;
    } cases[] = {{"bird.vsm", 32, 40, 16, 4}, {"rpg.vsm", 12, 32, 12, 4}, {"food.vsm", 28, 28, 30, 5},
                 {"dot.vsm", 24, 2, 24, 1}};
    for (const Case& c : cases) {
        auto m = modelfrom(member(c.name));
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->sizex, c.sx) << c.name;
        EXPECT_EQ(m->sizey, c.sy) << c.name;
        EXPECT_EQ(m->sizez, c.sz) << c.name;
        EXPECT_FLOAT_EQ(m->pivoty, float(c.sy) / 2) << c.name;
        int levels = 0;
        for (const VoxelModel* l = m.get(); l; l = l->nextmip) levels++;
        EXPECT_EQ(levels, c.levels) << c.name;
    }
}

// Only surface voxels, each with exactly the faces no stored neighbour covers, and a
// normal pointing out through its exposed faces.
TEST(Models, SurfaceVoxelsWithFacesAndOutwardNormals) {
    initvoxeldirections(0);
    // Row f is the direction of face bit f, in the order solidbox uses: bit 0 is -x, bit 1 is +x,
    // up to bit 5 for +z.
    const int step[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const char* name : {"bird.vsm", "rpg.vsm", "food.vsm", "dot.vsm"}) {
        auto m = modelfrom(member(name));
        ASSERT_TRUE(m);
        auto voxels = voxelsof(m.get());
        std::set<std::tuple<int, int, int>> stored;
        // All positions are collected first, because a neighbour can come later in the stored
        // order.
        for (const TestVoxel& v : voxels) stored.insert({v.x, v.y, v.z});
        int outward = 0;
        for (const TestVoxel& v : voxels) {
            ASSERT_NE(v.faces, 0) << name << ": an interior voxel is stored";
            ASSERT_EQ(v.faces & 0xC0, 0);
            // Sum of the exposed directions: faces -x and -y give (-1, -1, 0). Opposite faces
            // cancel, so a voxel open only on both x sides sums to zero and is not counted as
            // outward.
            float open[3] = {0, 0, 0};
            for (int f = 0; f < 6; f++) {
                bool covered = stored.count({v.x + step[f][0], v.y + step[f][1], v.z + step[f][2]}) > 0;
                // Only marked faces are tested. An unmarked face without a stored neighbour
                // passes, since the interior voxel behind it is not stored.
                if (v.faces >> f & 1) {
                    ASSERT_FALSE(covered) << name << ": face " << f << " is marked exposed under a neighbour";
                    for (int i = 0; i < 3; i++) open[i] += float(step[f][i]);
                }
            }
            ASSERT_NE(v.normal, VOXEL_UNLIT) << name;
            const float* d = voxeldirections[v.normal];
            if (open[0] * d[0] + open[1] * d[1] + open[2] * d[2] > 0) outward++;
        }
        // Thin parts (wing tips, fins) may have faces on both sides; nearly all agree.
        EXPECT_GT(outward, int(voxels.size()) * 95 / 100) << name;
    }
}

// The bird as the game places it: the player 304 units ahead seen from behind at a zoom of
// 320, the width of a 640-pixel frame; a creature head-on at the same place.
TEST(Models, BirdFillsItsPlaceOnScreen) {
    auto m = modelfrom(member("bird.vsm"));
    ASSERT_TRUE(m);
    // The sign turns the model's forward axis away from the camera or towards it; the expected
    // outline is the same for both.
    for (double forward : {-1.25, 1.25}) {
        std::vector<uint32_t> pixels(640 * 480, 0);
        std::vector<int32_t> depth(pixels.size(), INT32_MAX);
        float camera[3] = {0, 0, 0}, right[3] = {1, 0, 0}, down[3] = {0, 1, 0}, ahead[3] = {0, 0, 1};
        // The depth buffer is given as a byte distance from the colour buffer. Both have 4-byte
        // entries in rows of 640, so one distance fits every pixel.
        intptr_t offset = reinterpret_cast<intptr_t>(depth.data()) - reinterpret_cast<intptr_t>(pixels.data());
        setvoxelview({pixels.data(), 640 * 4, 640, 480}, offset, camera, right, down, ahead, 320, 240, 320);
        drawvoxelmodel(m.get(), 0, 0, 304, 1.25, 0, 0, 0, 1.25, 0, 0, 0, forward, 0x808080, 48.0);
        // The box starts inside out, so the first drawn pixel sets all four sides; x1 and y1 are
        // one past the last. If nothing is drawn the width is -640 and the check fails.
        int x0 = 640, x1 = 0, y0 = 480, y1 = 0;
        for (int y = 0; y < 480; y++) {
            for (int x = 0; x < 640; x++) {
                // Depth tells what was drawn, so even a black pixel counts.
                if (depth[size_t(y) * 640 + size_t(x)] == INT32_MAX) continue;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y + 1);
            }
        }
        // 32 voxels of 1.25 units across, 40 x 320 / 304 = 42 pixels; centred.
        EXPECT_NEAR(x1 - x0, 42, 3) << forward;
        EXPECT_NEAR((x0 + x1) / 2, 320, 2) << forward;
        EXPECT_GT(y1 - y0, 8) << forward;
        // 16 voxels of 1.25 units give 20 x 320 / 304 = 21 pixels. The bird's length of 40 voxels
        // would give about 53, so a model standing on end fails here.
        EXPECT_LT(y1 - y0, 24) << forward;
    }
}

}  // namespace

namespace {

// skorrel-tool model draws all four views of the bird into one picture.
TEST(Models, PreviewToolDrawsFourViews) {
    std::string tool = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool";
    // A build without the tool skips this test instead of failing it.
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "skorrel-tool is not built";
    auto folder = std::filesystem::temp_directory_path() / ("voxelpreview-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string model = (folder / "bird.vsm").string(), picture = (folder / "bird.png").string();
    auto bytes = member("bird.vsm");
    FILE* f = std::fopen(model.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(std::system((tool + " model " + model + " " + picture).c_str()), 0);
    // The tool's error message is expected here, so it is kept out of the test output.
    EXPECT_NE(std::system((tool + " model " + picture + " " + picture + ".png 2>/dev/null").c_str()), 0)
        << "a picture is not a model";

    png_image image{};
    // libpng's simplified reader needs the version set before the read begins, and the output
    // format chosen between begin and finish. BGRA takes 4 bytes, one uint32_t per pixel.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, picture.c_str()));
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    // The pixels are in memory by now, so the folder goes before the size checks can end the test.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 600u);
    int covered[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < pixels.size(); i++) {
        size_t x = i % 800, y = i / 800;
        // The top left pixel stands for the background. Quarters of 400 x 300 are numbered row by
        // row: pixel (450, 310) falls in 1 * 2 + 1 = 3.
        if (pixels[i] != pixels[0]) covered[(y / 300) * 2 + x / 400]++;
    }
    for (int view = 0; view < 4; view++) EXPECT_GT(covered[view], 2000) << "view " << view;
}

}  // namespace
