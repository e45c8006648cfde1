// The duct pass: the depth buffer beside the frame and the dispatch on the rendering mode.
#include <cstdlib>

#include "game/render/render.h"
#include "game/state.h"

namespace {

size_t depthbytes = 0;  // the depth block's recorded size; it never shrinks

}  // namespace

const char* rendermodename(int mode) {
    static const char* const names[] = {"FAST", "CAST", "BRUTE", "SPLAT", "NEW"};
    return mode >= 0 && mode < 5 ? names[mode] : nullptr;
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

void ductpass() {
    switch (rendermode) {
        case RENDER_FAST:
            renderfast();
            break;
        case RENDER_CAST:
            rendercast();
            break;
        default:
            // BRUTE, SPLAT and NEW are the alternative renderers, not built yet; until they
            // are, their modes draw nothing, like any value beyond them.
            break;
    }
}
