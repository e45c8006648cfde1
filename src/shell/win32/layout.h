// The Windows shell's arithmetic, kept free of any platform header so that it builds and
// is tested on Linux too: the window's style and outer size from the system metrics, its
// centring on the work area, the description of a display format from its colour masks,
// and the text that lists the valid full-screen modes.
#pragma once

#include <cstdint>
#include <string>

// The base window style: caption, system menu, minimize box.
constexpr uint32_t WINDOWSTYLE = 0x00CA0000;
// Added when the window can be resized: a sizing border and a maximize box.
constexpr uint32_t RESIZESTYLE = 0x00040000 | 0x00010000;

// The system metrics the window's frame depends on.
struct FrameMetrics {
    int caption;                   // height of the caption
    int framex, framey;            // sizing border
    int dialogframex, dialogframey;  // fixed border
};

// A window's style and how much its frame adds to the client area.
struct WindowFrame {
    uint32_t style;
    int width;
    int height;
};

WindowFrame windowframe(const FrameMetrics& metrics, int resizable);

// The top-left corner that centres a client area of width x height inside its frame on the
// work area (left, top, right, bottom). The halves are arithmetic shifts, so a window
// larger than the work area reaches out on both sides.
struct Point {
    int x;
    int y;
};
Point centreonworkarea(int left, int top, int right, int bottom, int width, int height, const WindowFrame& frame);

// A display mode or pixel format: size, bits a pixel (8 for a palette) and the position and
// width of each colour mask (red, green, blue, alpha; 0 and 0 for a mask of 0).
struct DisplayMode {
    int32_t width;
    int32_t height;
    uint8_t bits;
    uint8_t shift[4];
    uint8_t size[4];
    uint8_t zero[3];
};
static_assert(sizeof(DisplayMode) == 20);

DisplayMode describemode(int width, int height, int bitcount, bool palette, const uint32_t masks[4]);

// True when the format is 5-5-5 RGB, which a 16-bit desktop may really be.
bool isrgb555(const DisplayMode& format);

// The text shown when no full-screen depth works: every size among modes[0..count-1] whose
// depth is bits, each on a line of its own after a slash, or "None! Try a different bit
// depth." when there is none.
std::string validmodestext(int bits, const DisplayMode* modes, int count);
