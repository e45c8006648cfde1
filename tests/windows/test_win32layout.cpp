// The Windows shell's arithmetic: the window's style and frame, its centring on the work
// area, display formats from their masks, the full-screen depth fallbacks and the list of
// valid modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/depthorder.h"
#include "shell/win32/layout.h"

namespace {

// The caption height comes first, then two values for each border; the sizes expected below add up
// from these.
const FrameMetrics metrics{19, 4, 4, 3, 3};  // caption, sizing border, fixed border

// A border counts on both sides: 2 * 4 = 8 wide and 19 + 2 * 4 = 27 high when sizable, 2 * 3 = 6
// and 19 + 2 * 3 = 25 when fixed. The fixed style drops the sizing border and the maximize box.
TEST(WindowFrame, StyleAndSizeFollowTheResizableSetting) {
    const WindowFrame sizable = windowframe(metrics, 1);
    EXPECT_EQ(sizable.style, 0x00CF0000u);  // caption, system menu, minimize, sizing border, maximize
    EXPECT_EQ(sizable.width, 8);
    EXPECT_EQ(sizable.height, 27);
    const WindowFrame fixed = windowframe(metrics, 0);
    EXPECT_EQ(fixed.style, 0x00CA0000u);
    EXPECT_EQ(fixed.width, 6);
    EXPECT_EQ(fixed.height, 25);
}

TEST(WindowFrame, CentresOnTheWorkArea) {
    const WindowFrame frame = windowframe(metrics, 1);
    struct Case {
        int left, top, right, bottom, width, height, x, y;
    };
    // Width and height are the client area, so the frame is added before centring. First row: x =
    // (1024 - 808) / 2 = 108 and y = (738 - 627) / 2 = 55.5, rounded to 55. Third row: (480 - 627)
    // / 2 = -73.5 has to give -74, where a plain integer division would give -73.
    const Case cases[] = {
        {0, 0, 1024, 738, 800, 600, 108, 55},     // a task bar below
        {100, 30, 1124, 798, 800, 600, 208, 100},  // the work area does not start at 0
        {0, 0, 640, 480, 800, 600, -84, -74},     // larger than the work area: out on both sides
        {0, 0, 641, 481, 800, 600, -84, -73},     // odd halves round down, also below zero
    };
    for (const Case& c : cases) {
        const Point at = centreonworkarea(c.left, c.top, c.right, c.bottom, c.width, c.height, frame);
        EXPECT_EQ(at.x, c.x) << c.left << " " << c.right;
        EXPECT_EQ(at.y, c.y) << c.top << " " << c.bottom;
    }
}

// A shift is the position of the mask's lowest set bit and a size is its number of set bits:
// 0x07E0 gives 5 and 6. An empty mask gives 0 for both.
TEST(DisplayFormat, ShiftsAndWidthsOfTheMasks) {
    struct Case {
        int bitcount;
        bool palette;
        uint32_t masks[4];
        int bits;
        int shift[4], size[4];
        bool rgb555;
    };
    // Both 16-bit rows report 16 bits, so only the masks tell 5-5-5 from 5-6-5.
    const Case cases[] = {
        {32, false, {0xFF0000, 0xFF00, 0xFF, 0}, 32, {16, 8, 0, 0}, {8, 8, 8, 0}, false},
        {32, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 32, {16, 8, 0, 24}, {8, 8, 8, 8}, false},
        {16, false, {0xF800, 0x07E0, 0x001F, 0}, 16, {11, 5, 0, 0}, {5, 6, 5, 0}, false},
        {16, false, {0x7C00, 0x03E0, 0x001F, 0}, 16, {10, 5, 0, 0}, {5, 5, 5, 0}, true},
        {24, false, {0xFF, 0xFF00, 0xFF0000, 0}, 24, {0, 8, 16, 0}, {8, 8, 8, 0}, false},
        {8, true, {0, 0, 0, 0}, 8, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const DisplayMode mode = describemode(1024, 768, c.bitcount, c.palette, c.masks);
        EXPECT_EQ(mode.width, 1024);
        EXPECT_EQ(mode.height, 768);
        EXPECT_EQ(mode.bits, c.bits);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(mode.shift[i], c.shift[i]) << "mask " << c.masks[i];
            EXPECT_EQ(mode.size[i], c.size[i]) << "mask " << c.masks[i];
        }
        // Or-ing the three values checks in one step that each is zero.
        EXPECT_EQ(mode.zero[0] | mode.zero[1] | mode.zero[2], 0);
        EXPECT_EQ(isrgb555(mode), c.rgb555) << c.masks[0];
    }
}

TEST(FullScreen, DepthOrders) {
    struct Case {
        int bits;
        std::vector<int> depths;
    };
    // Depths 32 and 8 try themselves first and then the others from high to low, while 24, 16 and
    // 15 have no fallback.
    const Case cases[] = {
        {32, {32, 24, 16, 15, 8}}, {8, {8, 32, 24, 16, 15}}, {24, {24}}, {16, {16}}, {15, {15}},
    };
    for (const Case& c : cases) {
        const DepthOrder order = depthorder(c.bits);
        // Only the first count entries of depths belong to the order.
        EXPECT_EQ(std::vector<int>(order.depths, order.depths + order.count), c.depths) << c.bits;
    }
}

TEST(FullScreen, TheMessageListsTheModesOfTheFramesDepthOnly) {
    const uint32_t rgb32[4] = {0xFF0000, 0xFF00, 0xFF, 0}, rgb16[4] = {0xF800, 0x07E0, 0x001F, 0}, none[4] = {};
    const DisplayMode modes[] = {
        describemode(1024, 768, 32, false, rgb32), describemode(800, 600, 16, false, rgb16),
        describemode(640, 480, 32, false, rgb32),  describemode(320, 200, 8, true, none),
    };
    // Modes keep the order of the array, each on a line of its own after a slash.
    EXPECT_EQ(validmodestext(32, modes, 4), "Valid fullscreen 32-bit DirectDraw modes:\n/1024x768\n/640x480\n");
    EXPECT_EQ(validmodestext(16, modes, 4), "Valid fullscreen 16-bit DirectDraw modes:\n/800x600\n");
    EXPECT_EQ(validmodestext(8, modes, 4), "Valid fullscreen 8-bit DirectDraw modes:\n/320x200\n");
    const char* nomode = "None! Try a different bit depth.";
    // With no match, or an empty list as in the next check, the hint replaces the modes and ends
    // without a newline.
    EXPECT_EQ(validmodestext(24, modes, 4), std::string("Valid fullscreen 24-bit DirectDraw modes:\n") + nomode);
    EXPECT_EQ(validmodestext(32, modes, 0), std::string("Valid fullscreen 32-bit DirectDraw modes:\n") + nomode);
}

}  // namespace
