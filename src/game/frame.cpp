// One frame of the game: the clock, the input polls, Esc to quit, the camera's flight, the
// frame drawn and shown, and the sound stream topped up. The duct, the sprites and the
// status text join this as their subsystems arrive; until then the frame shows a simple
// moving tunnel of rings and the stream plays a quiet tone.
#include <cmath>
#include <cstdint>

#include "game/state.h"
#include "shell/shell.h"

namespace {

constexpr int KEY_ESC = 0x01;

uint32_t tonephase;

// A quiet 220 Hz tone, 44100 Hz stereo 16-bit.
void filltone(void* region, int bytes) {
    auto* samples = static_cast<int16_t*>(region);
    for (int i = 0; i < bytes / 4; i++, tonephase++) {
        double angle = 2 * 3.14159265358979 * 220.0 * (tonephase % 44100) / 44100.0;
        auto v = static_cast<int16_t>(std::sin(angle) * 1500.0);
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
}

// Rings that come closer as the camera advances: ring k lies 64 units apart along the axis.
void drawtunnel(const FrameTarget& frame) {
    auto* line = static_cast<uint8_t*>(frame.base);
    for (int y = 0; y < frame.height; y++, line += frame.pitch) {
        auto* p = reinterpret_cast<uint32_t*>(line);
        float dy = static_cast<float>(y) - screencentrey;
        for (int x = 0; x < frame.width; x++) {
            float dx = static_cast<float>(x) - screencentrex;
            float r = std::sqrt(dx * dx + dy * dy) + 1.0f;
            float depth = 256.0f * zoom / r;  // a wall of radius 256
            if (depth > 4096) continue;
            int ring = static_cast<int>(std::floor((depth + camerapos.z) / 64.0f));
            auto shade = static_cast<uint32_t>(255.0f * (1.0f - depth / 4096.0f));
            p[x] = (ring & 1) ? shade << 16 | (shade >> 1) << 8 : (shade >> 2) << 8 | shade;
        }
    }
}

}  // namespace

void gameframe() {
    if (!audiostarted) {
        audiostarted = 1;
        createsoundstream(filltone, 44100, 2, 2);
        elapsedtime(&gametime);
    }
    double before = gametime;
    elapsedtime(&gametime);
    double dt = gametime - before;

    float dx, dy;
    pollmouse(&dx, &dy, &mousebuttons);
    pollkeyboard();
    if (keyhit[KEY_ESC]) {
        removesoundstream(0);
        requestquit();
        return;
    }
    if (speed != 0 && health > 0) camerapos.z += static_cast<float>(speed * dt);

    if (lockframe(&frametarget.base, &frametarget.pitch, &frametarget.width, &frametarget.height) == 1) {
        clearframe(0);
        drawtunnel(frametarget);
        unlockframe();
        showframe();
    }
    servicesoundstreams();
}
