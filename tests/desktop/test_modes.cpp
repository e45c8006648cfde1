// Full screen on the desktop: the text shown when no depth works.
#include <gtest/gtest.h>

#include "shell/sdl/sdlinternal.h"

namespace {

// Feeds validmodesmessage one fixed mode list at several depths and compares the whole text, line
// breaks included.
TEST(FullScreen, TheMessageListsTheSizesOfTheRequestedDepthOnly) {
    const SDL_DisplayMode modes[] = {
        {SDL_PIXELFORMAT_RGB888, 1024, 768, 60, nullptr}, {SDL_PIXELFORMAT_RGB888, 1024, 768, 75, nullptr},
        {SDL_PIXELFORMAT_RGB565, 800, 600, 60, nullptr},  {SDL_PIXELFORMAT_RGB555, 800, 600, 60, nullptr},
        {SDL_PIXELFORMAT_INDEX8, 320, 200, 70, nullptr},  {SDL_PIXELFORMAT_ARGB8888, 640, 480, 60, nullptr},
    };
    // The two 1024x768 modes differ only in refresh rate and give one line. RGB888 counts as
    // 32-bit, since its pixels take four bytes.
    EXPECT_EQ(validmodesmessage(32, modes, 6), "Valid fullscreen 32-bit display modes:\n/1024x768\n/640x480\n");
    EXPECT_EQ(validmodesmessage(16, modes, 6), "Valid fullscreen 16-bit display modes:\n/800x600\n");
    // 15 and 16 bits are told apart by format, RGB555 against RGB565.
    EXPECT_EQ(validmodesmessage(15, modes, 6), "Valid fullscreen 15-bit display modes:\n/800x600\n");
    EXPECT_EQ(validmodesmessage(8, modes, 6), "Valid fullscreen 8-bit display modes:\n/320x200\n");
    EXPECT_EQ(validmodesmessage(24, modes, 6), "Valid fullscreen 24-bit display modes:\nNone! Try a different bit depth.");
    // An empty list gives the same text as a depth without matches.
    EXPECT_EQ(validmodesmessage(32, modes, 0), "Valid fullscreen 32-bit display modes:\nNone! Try a different bit depth.");
}

}  // namespace
