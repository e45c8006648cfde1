// The Windows shell's arithmetic (see layout.h).
#include "shell/win32/layout.h"

#include <bit>
#include <cstdio>

// Each function works from its arguments alone and keeps no state; the frame totals count both
// side borders, and the centring takes them so that the outer window, not the client area, ends up
// in the middle.
WindowFrame windowframe(const FrameMetrics& m, int resizable) {
    if (resizable) return {WINDOWSTYLE | RESIZESTYLE, 2 * m.framex, m.caption + 2 * m.framey};
    return {WINDOWSTYLE, 2 * m.dialogframex, m.caption + 2 * m.dialogframey};
}

Point centreonworkarea(int left, int top, int right, int bottom, int width, int height, const WindowFrame& frame) {
    // The shift rounds down even below zero: 7 pixels too many give -7 >> 1 = -4.
    return {left + ((right - width - frame.width - left) >> 1), top + ((bottom - height - frame.height - top) >> 1)};
}

DisplayMode describemode(int width, int height, int bitcount, bool palette, const uint32_t masks[4]) {
    DisplayMode mode{};
    mode.width = width;
    mode.height = height;
    mode.bits = static_cast<uint8_t>(palette ? 8 : bitcount);
    for (int c = 0; c < 4; c++) {
        // A zero mask has no lowest or highest bit, so its shift and size keep their initial 0.
        if (masks[c] == 0) continue;
        // For 0x7C00, low is 10 and high is 31 - 17 = 14, giving size 5.
        const int low = std::countr_zero(masks[c]), high = 31 - std::countl_zero(masks[c]);
        mode.shift[c] = static_cast<uint8_t>(low);
        mode.size[c] = static_cast<uint8_t>(high - low + 1);
    }
    return mode;
}

bool isrgb555(const DisplayMode& f) {
    // Alpha is not compared, so 1-5-5-5 passes too.
    return f.shift[0] == 10 && f.size[0] == 5 && f.shift[1] == 5 && f.size[1] == 5 && f.shift[2] == 0 &&
           f.size[2] == 5;
}

std::string validmodestext(int bits, const DisplayMode* modes, int count) {
    char line[64];
    std::snprintf(line, sizeof line, "Valid fullscreen %d-bit DirectDraw modes:\n", bits);
    std::string text = line;
    bool any = false;
    for (int i = 0; i < count; i++) {
        if (modes[i].bits != bits) continue;
        std::snprintf(line, sizeof line, "/%dx%d\n", modes[i].width, modes[i].height);
        text += line;
        any = true;
    }
    return any ? text : text + "None! Try a different bit depth.";
}
