// One frame of the game: the clock and the input, the camera's flight and the zoom, the duct,
// the player's bird with its collisions, the frame-time statistic, the status text, the frame
// shown and the sound stream topped up.
#include "game/frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/audio.h"
#include "game/numbers.h"
#include "game/objects.h"
#include "game/random.h"
#include "game/render/render.h"
#include "game/state.h"
#include "game/text/text.h"
#include "game/vector.h"
#include "game/world/world.h"
#include "shell/shell.h"
#include "voxel/voxel.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr double SEGMENT = 512 * PI;  // the length of a duct segment, one gate each
constexpr double BIRDAHEAD = 304;     // the bird flies this far ahead of the camera
constexpr double BIRDSIZE = 1.25;     // length of the bird's axis vectors

// Angular speeds of the turning gates of segments 3 to 15 (of every 16), 1/1024 turns a second.
constexpr int gatespins[13] = {64, -96, 128, -160, 256, -288, 304, -320, 336, -352, 368, -384, 400};

void moveby(Vec3& p, double m, const Vec3& v) {
    p.x = float(p.x + m * v.x);
    p.y = float(p.y + m * v.y);
    p.z = float(p.z + m * v.z);
}

// Consumes a held key: returns whether it was down and clears it, so that it must be pressed
// again.
bool takekey(int code) {
    if (!keydown[code]) return false;
    keydown[code] = 0;
    return true;
}

double randompitch() { return 0.9375 + rand15() / 262144.0; }

// The bird's axes for its bank angle: its model x along right, z along down, y along forward.
void setbirdaxes() {
    const double b = bankangle;
    objects[0].right = {float(BIRDSIZE * std::cos(b)), float(BIRDSIZE * std::sin(b)), 0};
    objects[0].down = {float(-BIRDSIZE * std::sin(b)), float(BIRDSIZE * std::cos(b)), 0};
    objects[0].forward = {0, 0, float(-BIRDSIZE)};
}

// A hit voxel's colour moved halfway toward pure red, drawn where it would be seen from the
// duct's axis, without a depth test.
void markhit(double px, double py, double pz, uint32_t colour) {
    const double e = pz - camerapos.z;
    if (!(e > 0)) return;
    const int x = nearest(px * zoom / e + screencentrex);
    const int y = nearest(py * zoom / e + screencentrey);
    if (x < 0 || y < 0 || x >= frametarget.width || y >= frametarget.height) return;
    uint32_t marked = 0;
    for (int lane = 0; lane < 4; lane++) {
        const int c = int((colour >> (8 * lane)) & 255);
        const int q = lane == 2 ? 255 : 0;
        marked |= uint32_t(c + floorint((q - c) / 2.0)) << (8 * lane);
    }
    auto* row = reinterpret_cast<uint32_t*>(static_cast<char*>(frametarget.base) + intptr_t(y) * frametarget.pitch);
    row[x] = marked;
}

// The status text: frame time, rendering mode, health and gate progress.
void printstatus(int32_t median) {
    printfixed(0, 0, 0xFFFFFF, 0, "%d.%02dms %.2ffps", median / 100, median % 100, 100000.0 / median);
    if (const char* name = rendermodename(rendermode)) printfixed(0, 8, 0xFFFFFF, 0, "%s", name);
    const int width = frametarget.width, height = frametarget.height;
    printscaled(float((width - 192) >> 1), float(height - 24), 16, 24, 0xFFFFFF, "Health: %.f%%", health);
    printscaled(float((width - 180) >> 1), 0, 16, 24, 0xFFFFFF, "Gate: %.2f", (objects[0].pos.z + camerapos.z) / (1024 * PI));
}

}  // namespace

double movementstep(double dt) {
    double m = dt * 64;
    if (keydown[KEY_LSHIFT]) m *= 0.25;
    if (keydown[KEY_RSHIFT]) m *= 8;
    return m;
}

void steercamera(double dt, float dx, float dy) {
    if (mousebuttons & 2)
        rotateframe(dx * -0.008f, dy * -0.008f, 0, &cameraright, &cameradown, &cameraforward);
    else  // the roll keeps the camera's x axis level
        rotateframe(float(cameraright.y * dt * 4), dy * -0.008f, dx * 0.008f, &cameraright, &cameradown, &cameraforward);
}

void movecamera(double m) {
    if (keydown[KEY_LEFT]) moveby(camerapos, -m, cameraright);
    if (keydown[KEY_RIGHT]) moveby(camerapos, m, cameraright);
    if (keydown[KEY_UP]) moveby(camerapos, m, cameraforward);
    if (keydown[KEY_DOWN]) moveby(camerapos, -m, cameraforward);
    if (keydown[KEY_RCTRL]) moveby(camerapos, -m, cameradown);
    if (keydown[KEY_PAD0]) moveby(camerapos, m, cameradown);
}

void zoomkeys(double m) {
    const float standard = screencentrex;
    if (keydown[KEY_PADSTAR]) {
        const float before = zoom;
        zoom = float(std::min(zoom * (1 + m / 64), 8.0 * standard));
        if (before < standard && zoom >= standard) {
            zoom = standard;
            keydown[KEY_PADSTAR] = 0;
        }
    }
    if (keydown[KEY_PADSLASH]) {
        const float before = zoom;
        zoom = float(std::max(zoom * (1 - m / 64), standard / 8.0));
        if (before > standard && zoom <= standard) {
            zoom = standard;
            keydown[KEY_PADSLASH] = 0;
        }
    }
    if (keydown[KEY_PAD5]) zoom = standard;
}

void spacekey() {
    if (!takekey(KEY_SPACE)) return;
    speed = (keydown[KEY_UP] - keydown[KEY_DOWN]) * (keydown[KEY_LSHIFT] ? 16 : 64) * (keydown[KEY_RSHIFT] ? 8 : 1);
}

void autoflight(double dt) {
    if (speed != 0 && health > 0) camerapos.z = float(camerapos.z + speed * dt);
}

void modekeys() {
    for (int mode = 0; mode < 5; mode++) {
        if (keyhit[KEY_1 + mode]) {
            keyhit[KEY_1 + mode] = 0;
            rendermode = mode;
            resetframetimes();
            return;
        }
    }
}

void keepinsideduct() {
    const double x = camerapos.x, y = camerapos.y;
    const double r = std::sqrt(x * x + y * y);
    const double wall = radiusat(float(std::atan2(y, x) * 1024 / (2 * PI)), float(camerapos.z * (4 / PI))) - 8.0;
    if (r > wall) {
        camerapos.x = float(x * wall / r);
        camerapos.y = float(y * wall / r);
    }
}

void choosesegment() {
    const double k = std::floor(camerapos.z / SEGMENT);
    const int64_t segment = int64_t(k);
    gatepicture = int((segment >> 4) & 1);
    const int turn = int(segment & 15);
    if (turn < 3)
        gaterotation = turn * 128;
    else
        gaterotation = nearest(std::fmod(gametime * gatespins[turn - 3], 1024.0));
}

int crossesboundary(double fromz, double toz) {
    return std::floor((fromz + 64) / SEGMENT) != std::floor((toz + 64) / SEGMENT);
}

int movebird(double dt, float dx, float dy) {
    GameObject& bird = objects[0];
    bird.pos.x += dx;
    if (health > 0) {
        bird.pos.y += dy;
    } else {  // the dead bird falls, and is back once it has fallen far enough
        bird.pos.y = float(bird.pos.y + dt * 256);
        if (bird.pos.y > 512) {
            health = 100;
            bird.pos.y = 0;
        }
    }
    const double oldz = bird.pos.z;
    bird.pos.z = float(camerapos.z + BIRDAHEAD);

    if (keydown[KEY_LEFT]) bankangle -= 2 * dt;
    if (keydown[KEY_RIGHT]) bankangle += 2 * dt;
    setbirdaxes();
    const double b = bankangle;
    setlistener(bird.pos.x, bird.pos.y, bird.pos.z, 0, 0, float(-BIRDSIZE), float(BIRDSIZE * std::sin(b)),
                float(-BIRDSIZE * std::cos(b)), 0);
    return crossesboundary(oldz, bird.pos.z);
}

uint32_t spriteshade(uint32_t base, double z) {
    const int v = std::clamp(0x8000 - nearest((z - camerapos.z) * 16), 0, 0x7FFF);
    uint32_t out = 0;
    for (int lane = 0; lane < 4; lane++) {
        const uint32_t b = (base >> (8 * lane)) & 255;
        out |= std::min<uint32_t>(255, (2 * b * uint32_t(v)) >> 16) << (8 * lane);
    }
    return out;
}

void birdcollision(double dt) {
    const VoxelModel& model = *birdmodel;
    const GameObject& bird = objects[0];
    const Vec3 r = bird.right, f = bird.forward, d = bird.down;
    // The model's origin: its pivot sits at the bird's position.
    const double ox = bird.pos.x - (model.pivotx * r.x + model.pivoty * f.x + model.pivotz * d.x);
    const double oy = bird.pos.y - (model.pivotx * r.y + model.pivoty * f.y + model.pivotz * d.y);
    const double oz = bird.pos.z - (model.pivotx * r.z + model.pivoty * f.z + model.pivotz * d.z);
    int wallhits = 0;
    int gatehits = 0;
    // Voxels are stored slice by slice, then column by column; the slices tested this frame
    // are every eighth, in turn.
    const Voxel* voxel = model.voxels;
    for (int x = 0; x < model.sizex; x++) {
        if (((x - framecount) & 7) != 0) {
            voxel += model.slicecounts[x];
            continue;
        }
        for (int y = 0; y < model.sizey; y++) {
            const int count = model.columncounts[size_t(x) * size_t(model.sizey) + size_t(y)];
            for (int i = 0; i < count; i++, voxel++) {
                const int z = voxel->z;
                const double px = ox + x * r.x + y * f.x + z * d.x;
                const double py = oy + x * r.y + y * f.y + z * d.y;
                const double pz = oz + x * r.z + y * f.z + z * d.z;
                const double distance = std::sqrt(px * px + py * py);
                const double angle = std::atan2(py, px) * 1024 / (2 * PI);
                bool hit;
                if (distance >= radiusat(float(angle), float(pz * (4 / PI)))) {
                    wallhits++;
                    hit = true;
                } else {
                    const int row = nearest(gaterotation + angle) & 1023;
                    const int column = std::min(nearest(4 * distance), 1023);
                    const uint32_t alpha = gatetexture[gatepicture & 1][row][column] >> 24;
                    // A gate of alpha a is solid in the last a / 16384 of its segment.
                    const double t = pz / SEGMENT;
                    hit = alpha != 0 && alpha > (std::floor(t) - t + 1) * 16384;
                    gatehits += hit;
                }
                if (hit) markhit(px, py, pz, voxel->colour);
            }
        }
    }
    if (wallhits + gatehits == 0 || !(health > 0)) return;
    if (gatehits > wallhits) {  // flown into a gate: this frame's advance is undone
        camerapos.z = float(camerapos.z - speed * dt);
        rotateframe(float((rand15() - 16384) / 2097152.0), 0, 0, &cameraright, &cameradown, &cameraforward);
    }
    health -= (16 * gatehits + wallhits) * dt * 0.5;
    if (health <= 0) {
        startsound("crow.flac", 100, 2.0f, nullptr, 0);
        health = 0;
    }
    if (gametime > nexthitsoundtime) {
        nexthitsoundtime = gametime + 0.2;
        startsound("crow.flac", 100, float(randompitch()), nullptr, 0);
    }
}

int32_t recordframetime(double dt) {
    frametimes[framecount & 127] = nearest(dt * 100000);
    framecount++;
    const int n = std::min(framecount, 128);
    // One insertion pass keeps the order: only the newest value is out of place.
    for (int i = 1; i < n; i++) {
        const int32_t index = frameorder[i];
        int j = i;
        for (; j > 0 && frametimes[frameorder[j - 1]] > frametimes[index]; j--) frameorder[j] = frameorder[j - 1];
        frameorder[j] = index;
    }
    return (frametimes[frameorder[n >> 1]] + frametimes[frameorder[(n - 1) >> 1]]) >> 1;
}

void gameframe() {
    if (!audiostarted) {
        audiostarted = 1;
        mixerinit(44100, 2, 2);
        createsoundstream(mixsounds, 44100, 2, 2);
        elapsedtime(&gametime);
    }
    const double before = gametime;
    elapsedtime(&gametime);
    const double dt = gametime - before;

    float dx = 0, dy = 0;
    pollmouse(&dx, &dy, &mousebuttons);
    pollkeyboard();
    if (keyhit[KEY_ESC]) {
        removesoundstream(0);
        freeallsounds();
        requestquit();
        return;
    }

    const double m = movementstep(dt);
    steercamera(dt, dx, dy);
    movecamera(m);
    zoomkeys(m);
    spacekey();
    autoflight(dt);
    if (keydown[KEY_PAGEUP]) foodzoffset += m;
    if (keydown[KEY_PAGEDOWN]) foodzoffset -= m;
    modekeys();
    keepinsideduct();
    if (takekey(KEY_ENTER)) startsound("crow.flac", 100, float(randompitch()), nullptr, 0);

    if (lockframe(&frametarget.base, &frametarget.pitch, &frametarget.width, &frametarget.height) == 1) {
        // The view stays centred on the frame when a resized window changes its size.
        screencentrex = float(frametarget.width) * 0.5f;
        screencentrey = float(frametarget.height) * 0.5f;
        if (!sizedepthbuffer()) {  // no memory for the depth buffer: nothing can be drawn
            unlockframe();
        } else {
            choosesegment();
            ductpass();
            setvoxelview(frametarget, depthoffset, &camerapos.x, &cameraright.x, &cameradown.x, &cameraforward.x,
                         screencentrex, screencentrey, zoom);
            if (health > 100) health = std::max(health - 2 * dt, 100.0);
            if (movebird(dt, dx, dy)) startsound("szszsz.flac", 100, 1.0f, nullptr, 0);
            if (birdmodel) {
                const GameObject& bird = objects[0];
                drawvoxelmodel(birdmodel, bird.pos.x, bird.pos.y, bird.pos.z, bird.right.x, bird.right.y, bird.right.z,
                               bird.down.x, bird.down.y, bird.down.z, bird.forward.x, bird.forward.y, bird.forward.z,
                               int(spriteshade(0x808080, bird.pos.z)), 48.0);
                birdcollision(dt);
            }
            objectstep(dt);
            printstatus(recordframetime(dt));
            unlockframe();
            showframe();
        }
    }
    servicesoundstreams();
}
