// The frame in memory when the window changes size: the top-left content that fits is
// kept, everything new is zero, whichever way each side changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "shell/emulation.h"
#include "shell/shell.h"

namespace {

uint32_t pattern(int x, int y) {
    return 0x01000000u | uint32_t(y) << 12 | uint32_t(x);
}

TEST(EmulatedFrame, ResizeKeepsTheTopLeftAndZeroesTheRest) {
    screenbits = 32;
    EXPECT_EQ(emulationpitchfor(13), 52);
    EXPECT_EQ(emulationbytes(3, 3), 16u * 4 + 16);
    const struct {
        int oldwidth, oldheight, width, height;
    } cases[] = {{40, 30, 25, 30}, {40, 30, 57, 30}, {40, 30, 40, 12}, {40, 30, 40, 45}, {40, 30, 25, 45},
                 {40, 30, 57, 12}, {40, 30, 57, 45}, {40, 30, 9, 5},   {3, 2, 41, 33}};
    for (const auto& c : cases) {
        auto* buffer = static_cast<uint8_t*>(std::malloc(emulationbytes(c.oldwidth, c.oldheight)));
        ASSERT_NE(buffer, nullptr);
        for (int y = 0; y < c.oldheight; y++)
            for (int x = 0; x < c.oldwidth; x++) {
                const uint32_t v = pattern(x, y);
                std::memcpy(buffer + 4 * (size_t(y) * c.oldwidth + x), &v, 4);
            }
        buffer = resizeemulation(buffer, c.oldwidth, c.oldheight, c.width, c.height);
        ASSERT_NE(buffer, nullptr);
        size_t wrong = 0;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                uint32_t v;
                std::memcpy(&v, buffer + 4 * (size_t(y) * c.width + x), 4);
                wrong += v != (x < c.oldwidth && y < c.oldheight ? pattern(x, y) : 0);
            }
        EXPECT_EQ(wrong, 0u) << c.oldwidth << "x" << c.oldheight << " to " << c.width << "x" << c.height;
        std::free(buffer);
    }
}

// The backends' resize: the frame's size, buffer and pitch move together; a backend that
// draws straight into its display (no buffer) only takes the size.
TEST(EmulatedFrame, TheFrameInMemoryFollowsTheWindow) {
    screenbits = 16;
    screenwidth = 40;
    screenheight = 30;
    auto* buffer = static_cast<uint8_t*>(std::calloc(emulationbytes(40, 30), 1));
    int pitch = emulationpitchfor(40);
    ASSERT_TRUE(resizeemulationframe(buffer, pitch, 57, 12));
    EXPECT_EQ(screenwidth, 57);
    EXPECT_EQ(screenheight, 12);
    EXPECT_EQ(pitch, 114);
    ASSERT_NE(buffer, nullptr);
    std::free(buffer);

    uint8_t* none = nullptr;
    pitch = 0;
    EXPECT_TRUE(resizeemulationframe(none, pitch, 640, 400));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(pitch, 0);
    EXPECT_EQ(screenwidth, 640);
    EXPECT_EQ(screenheight, 400);
    screenbits = 32;
}

}  // namespace
