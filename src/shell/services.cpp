// The frame services: the lock rules are kept here once, so every backend sees lock and
// unlock strictly alternating and only hands out its frame memory; a frame shown is saved
// here for the shots asked for it.
#include <cstddef>
#include <cstdint>

#include "shell/platform.h"
#include "shell/shell.h"
#include "shell/shots.h"

const ShellBackend* shellbackend;

namespace {

bool framelocked;
FrameTarget lockedframe;

void fill(const FrameTarget& frame, uint32_t pixel) {
    auto* line = static_cast<uint8_t*>(frame.base);
    for (int y = 0; y < frame.height; y++, line += frame.pitch) {
        auto* p = reinterpret_cast<uint32_t*>(line);
        for (int x = 0; x < frame.width; x++) p[x] = pixel;
    }
}

}  // namespace

void setshellbackend(const ShellBackend* backend) {
    unlockframe();
    shellbackend = backend;
}

int lockframe(void** base, int* pitch, int* width, int* height) {
    if (!shellbackend) return -1;
    unlockframe();
    FrameTarget frame;
    int result = shellbackend->lockframe(&frame);
    if (result != 1) return result;
    framelocked = true;
    lockedframe = frame;
    *base = frame.base;
    *pitch = frame.pitch;
    *width = frame.width;
    *height = frame.height;
    return 1;
}

void unlockframe() {
    if (!framelocked) return;
    framelocked = false;
    shellbackend->unlockframe();
}

void showframe() {
    if (!shellbackend) return;
    shellbackend->showframe();
    takeshots();
}

int clearframe(uint32_t pixel) {
    if (framelocked) {
        fill(lockedframe, pixel);
        return 1;
    }
    if (!shellbackend) return 0;
    FrameTarget frame;
    if (shellbackend->lockframe(&frame) != 1) return 0;
    fill(frame, pixel);
    shellbackend->unlockframe();
    return 1;
}
