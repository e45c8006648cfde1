// The screenshots the shell core writes for every backend: a shot is saved once, when its
// frame is shown, with the frame's pixels made opaque (8-bit frames through the palette);
// shots that cannot be written or whose frame never came are reported and counted; a
// screenshot takes the first free numbered name, and one that cannot be written is
// reported without failing the run.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fakebackend.h"
#include "shell/convert.h"
#include "shell/shell.h"
#include "shell/shots.h"

namespace {

namespace fs = std::filesystem;

// The fake backend's 8 x 4 frame, 32 bytes a line.
uint32_t* framepixels() {
    void* base;
    int pitch, width, height;
    EXPECT_EQ(lockframe(&base, &pitch, &width, &height), 1);
    unlockframe();
    return static_cast<uint32_t*>(base);
}

// The pixels of a PNG file as 0xAARRGGBB, or nothing when it cannot be read.
std::vector<uint32_t> readpng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGRA;  // little-endian words of 0xAARRGGBB
    std::vector<uint32_t> pixels(image.width * image.height);
    const bool read = image.width == 8 && image.height == 4 &&
                      png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return read ? pixels : std::vector<uint32_t>{};
}

// Each test in a fresh empty working folder of its own, on the fake backend with a 32-bit
// frame and no failures counted.
class Shots : public testing::Test {
protected:
    void SetUp() override {
        const fs::path path = previous / "shots" / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(path);
        fs::create_directories(path);
        fs::current_path(path);
        resetfake();
        resetoutputfailures();
        screenbits = 32;
    }
    void TearDown() override { fs::current_path(previous); }

    const fs::path previous = fs::current_path();
};

TEST_F(Shots, AShotIsTheShownFrameOpaqueAndIsWrittenOnce) {
    uint32_t* frame = framepixels();
    for (int i = 0; i < 32; i++) frame[i] = 0x00010203u * static_cast<uint32_t>(i) | (i & 1 ? 0x80000000u : 0);
    requestshots({{2, "two.png"}, {3, "three.png"}, {2, "again.png"}});

    shellframe = 1;
    showframe();
    EXPECT_FALSE(fs::exists("two.png"));
    shellframe = 2;
    showframe();
    const std::vector<uint32_t> shot = readpng("two.png");
    ASSERT_EQ(shot.size(), 32u);
    for (int i = 0; i < 32; i++) EXPECT_EQ(shot[i], 0xFF000000u | (frame[i] & 0xFFFFFF)) << i;
    EXPECT_EQ(readpng("again.png"), shot);

    fs::remove("two.png");
    showframe();  // the same frame again
    EXPECT_FALSE(fs::exists("two.png"));
    shellframe = 3;
    showframe();
    EXPECT_TRUE(fs::exists("three.png"));
    reportmissedshots();
    EXPECT_EQ(outputfailures(), 0);
}

TEST_F(Shots, EightBitFramesAreWrittenThroughThePalette) {
    auto* bytes = reinterpret_cast<uint8_t*>(framepixels());
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) bytes[32 * y + x] = static_cast<uint8_t>(250 + y);
    for (int i = 0; i < 4; i++) paletteentries[250 + i] = {static_cast<uint8_t>(i), 0x80, static_cast<uint8_t>(0xF0 + i), 0};
    screenbits = 8;
    ASSERT_TRUE(writeframe("palette.png"));
    const std::vector<uint32_t> shot = readpng("palette.png");
    ASSERT_EQ(shot.size(), 32u);
    for (int i = 0; i < 32; i++) {
        const uint32_t line = static_cast<uint32_t>(i / 8);
        EXPECT_EQ(shot[i], 0xFF008000u | line << 16 | (0xF0 + line)) << i;
    }
}

TEST_F(Shots, FailedAndMissedShotsAreReportedAndCounted) {
    requestshots({{0, "/dev/full"}, {0, "no-such-folder/x.png"}, {7, "late.png"}});
    shellframe = 0;
    testing::internal::CaptureStderr();
    showframe();
    reportmissedshots();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "skorrel: cannot write the shot '/dev/full'\n"
              "skorrel: cannot write the shot 'no-such-folder/x.png'\n"
              "skorrel: frame 7 was never shown; no shot 'late.png'\n");
    EXPECT_EQ(outputfailures(), 3);
    EXPECT_FALSE(fs::exists("late.png"));

    // The requests went with the report: a later close reports nothing more.
    testing::internal::CaptureStderr();
    reportmissedshots();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Shots, ScreenshotsTakeTheFirstFreeNumberAndAFailureOnlyTellsTheUser) {
    framepixels()[0] = 0x00ABCDEF;
    savescreenshot();
    savescreenshot();
    fs::remove("skorrel0000.png");
    savescreenshot();  // the freed name first
    EXPECT_EQ(readpng("skorrel0000.png").at(0), 0xFFABCDEFu);
    EXPECT_EQ(readpng("skorrel0001.png").at(0), 0xFFABCDEFu);
    EXPECT_FALSE(fs::exists("skorrel0002.png"));

    // The next free name leads into a folder that is not there.
    fs::create_symlink("no-such-folder/skorrel0002.png", "skorrel0002.png");
    testing::internal::CaptureStderr();
    savescreenshot();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "skorrel: cannot write the screenshot 'skorrel0002.png'\n");
    EXPECT_EQ(outputfailures(), 0);
}

}  // namespace
