// The display on the page's canvas. The game draws into a frame in memory (emulation.h,
// the same buffer the desktop uses when its window does not take the game's pixels), and
// showframe copies it into the canvas's ImageData. The game's pixels hold blue in the
// lowest byte and the canvas wants red first, so the copy swaps the two and makes every
// pixel opaque (the game's top byte is never shown). The frame keeps the size the game
// started with (its centre and zoom are set at start-up); the page scales the canvas to
// fill the window as the window changes.
#include <emscripten.h>

#include <cstdlib>
#include <vector>

#include "shell/emulation.h"
#include "shell/web/web.h"

namespace {

uint8_t* framebuffer;
int framepitch;
std::vector<uint32_t> canvaspixels;

// Red and blue change places; green stays; the pixel becomes opaque.
uint32_t canvaspixel(uint32_t p) {
    return 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

// Puts width x height pixels (bytes red, green, blue, alpha) on the canvas, sizing its
// drawing buffer to the frame.
EM_JS(void, putcanvas, (const uint32_t* pixels, int width, int height), {
    const canvas = document.getElementById('canvas');
    if (canvas.width != width || canvas.height != height) {
        canvas.width = width;
        canvas.height = height;
    }
    const context = canvas.getContext('2d', {alpha: false});
    let image = Module.skorrelImage;
    if (!image || image.width != width || image.height != height)
        image = Module.skorrelImage = context.createImageData(width, height);
    image.data.set(HEAPU8.subarray(pixels, pixels + width * height * 4));
    context.putImageData(image, 0, 0);
    if (Module.onframe) Module.onframe();
});

}  // namespace

int webopendisplay() {
    if (screenwidth <= 0 || screenheight <= 0 || int64_t(screenwidth) * screenheight > (1 << 26)) {
        showpageerror("The page cannot hold a frame of that size.");
        return 0;
    }
    framebuffer = static_cast<uint8_t*>(std::calloc(emulationbytes(screenwidth, screenheight), 1));
    if (!framebuffer) {
        showpageerror("There is not enough memory for the frame.");
        return 0;
    }
    framepitch = emulationpitchfor(screenwidth);
    return 1;
}

void webclosedisplay() {
    std::free(framebuffer);
    framebuffer = nullptr;
    canvaspixels.clear();
    canvaspixels.shrink_to_fit();
}

int weblockframe(FrameTarget* frame) {
    if (!framebuffer) return 0;  // lost to a failed resize
    *frame = {framebuffer, framepitch, screenwidth, screenheight};
    return 1;
}

void webunlockframe() {}

void webshowframe() {
    if (!framebuffer) return;
    canvaspixels.resize(size_t(screenwidth) * screenheight);
    uint32_t* out = canvaspixels.data();
    for (int y = 0; y < screenheight; y++) {
        const auto* line = reinterpret_cast<const uint32_t*>(framebuffer + size_t(y) * framepitch);
        for (int x = 0; x < screenwidth; x++) *out++ = canvaspixel(line[x]);
    }
    putcanvas(canvaspixels.data(), screenwidth, screenheight);
}
