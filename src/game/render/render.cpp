// The duct pass: the depth buffer beside the frame and the dispatch on the rendering mode.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "game/numbers.h"
#include "game/render/internals.h"
#include "game/render/render.h"
#include "game/state.h"

namespace {

size_t depthbytes = 0;  // the depth block's recorded size; it never shrinks

}  // namespace

const char* rendermodename(int mode) {
    static const char* const names[] = {"FAST", "CAST", "BRUTE", "SPLAT", "NEW"};
    static_assert(std::size(names) == RENDER_NEW + 1, "one name for every mode");
    return mode >= RENDER_FAST && mode <= RENDER_NEW ? names[mode] : nullptr;
}

int sizedepthbuffer() {
    const size_t needed = size_t(frametarget.pitch) * size_t(frametarget.height);
    if (needed > depthbytes || !depthbuffer) {
        std::free(depthbuffer);
        depthbuffer = static_cast<int32_t*>(std::malloc(needed + 256));
        depthbytes = depthbuffer ? needed : 0;
        if (!depthbuffer) return 0;
    }
    // Depth words sit 128 bytes from their pixels modulo 256, so that the two streams do not
    // compete for the same cache sets.
    const intptr_t distance = intptr_t(reinterpret_cast<uintptr_t>(depthbuffer) - reinterpret_cast<uintptr_t>(frametarget.base));
    depthoffset = ((distance + 127) & ~intptr_t(255)) + 128;
    return 1;
}

void fillframe(uint32_t colour) {
    char* row = static_cast<char*>(frametarget.base);
    for (int y = 0; y < frametarget.height; y++, row += frametarget.pitch)
        std::fill_n(reinterpret_cast<uint32_t*>(row), frametarget.width, colour);
}

void resetdepthbuffer() {
    char* row = static_cast<char*>(frametarget.base) + depthoffset;
    for (int y = 0; y < frametarget.height; y++, row += frametarget.pitch)
        std::fill_n(reinterpret_cast<int32_t*>(row), frametarget.width, DEPTHFAR);
}

void ductpass() {
    switch (rendermode) {
        case RENDER_FAST:
            renderfast();
            break;
        case RENDER_CAST:
            rendercast();
            break;
        case RENDER_BRUTE:
            renderbrute();
            break;
        case RENDER_SPLAT:
            rendersplat();
            break;
        case RENDER_NEW:
            rendernew();
            break;
        default:  // a value that names no mode draws nothing
            break;
    }
}
