// The player's bird: where it flies ahead of the camera, its bank and the listener it
// carries, its drawing, and its collisions with the wall and the gates, which mark the hit
// voxels in the frame and cost health.
#include <algorithm>
#include <cmath>

#include "audio/audio.h"
#include "game/frame.h"
#include "game/numbers.h"
#include "game/random.h"
#include "game/sounds.h"
#include "game/state.h"
#include "game/vector.h"
#include "game/world/world.h"
#include "voxel/voxel.h"

namespace {

constexpr double BIRDAHEAD = 304;      // the bird flies this far ahead of the camera
constexpr double BIRDSIZE = 1.25;      // length of the bird's axis vectors
constexpr uint32_t BIRDCOLOUR = 0x808080;
constexpr double SPRITESIZE = 48.0;    // the voxel renderer's size argument for every sprite
constexpr double BANKRATE = 2;         // radians a second while Left or Right is held
constexpr double FALLSPEED = 256;      // units a second of the dead bird's fall
constexpr double FALLDEPTH = 512;      // ... until its y passes this
constexpr int TESTEDSLICES = 8;        // every eighth slice is tested a frame (a power of two)
constexpr int GATEHITCOST = 16;        // a gate voxel costs as much as 16 wall voxels
constexpr double HITCOST = 0.5;        // health a second for each wall voxel hit
constexpr double GATESOLIDITY = 16384; // a gate of alpha a is solid in the last a / 16384 of its segment
constexpr double KNOCKSCALE = 2097152.0;  // 16384 * 128: a gate's knock rolls the camera up to 1/128 radian
constexpr float DEATHPITCH = 2.0f;
constexpr double HITSOUNDINTERVAL = 0.2;  // seconds between hit sounds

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

// The bird's model placed in the duct: the world position of voxel (x, y, z) is the origin
// plus x right, y forward and z down.
struct BirdPlacement {
    double ox, oy, oz;
    Vec3 r, f, d;
};

// The model's origin: its pivot sits at the bird's position.
BirdPlacement birdplacement(const VoxelModel& model, const GameObject& bird) {
    const Vec3 r = bird.right, f = bird.forward, d = bird.down;
    return {bird.pos.x - (model.pivotx * r.x + model.pivoty * f.x + model.pivotz * d.x),
            bird.pos.y - (model.pivotx * r.y + model.pivoty * f.y + model.pivotz * d.y),
            bird.pos.z - (model.pivotx * r.z + model.pivoty * f.z + model.pivotz * d.z), r, f, d};
}

struct CollisionHits {
    int wall;
    int gate;
};

// Whether a point in the duct is inside the wall or in a solid part of the camera
// segment's gate, counted in hits.
bool pointhits(double px, double py, double pz, CollisionHits& hits) {
    const double distance = std::sqrt(px * px + py * py);
    const double angle = ductangle(px, py);
    if (distance >= radiusat(float(angle), float(ductcolumn(pz)))) {
        hits.wall++;
        return true;
    }
    const int row = nearest(gaterotation + angle) & (MAPSIZE - 1);
    const int column = std::min(nearest(4 * distance), MAPSIZE - 1);
    const uint32_t alpha = gatetexture[gatepicture & 1][row][column] >> 24;
    const double t = pz / DUCTSEGMENT;
    const bool hit = alpha != 0 && alpha > (std::floor(t) - t + 1) * GATESOLIDITY;
    hits.gate += hit;
    return hit;
}

// Tests the voxels of slice x, which start at voxel, and marks those that hit; returns the
// first voxel after the slice.
const Voxel* testslice(const VoxelModel& model, const BirdPlacement& p, int x, const Voxel* voxel,
                       CollisionHits& hits) {
    for (int y = 0; y < model.sizey; y++) {
        const int count = model.columncounts[size_t(x) * size_t(model.sizey) + size_t(y)];
        for (int i = 0; i < count; i++, voxel++) {
            const int z = voxel->z;
            const double px = p.ox + x * p.r.x + y * p.f.x + z * p.d.x;
            const double py = p.oy + x * p.r.y + y * p.f.y + z * p.d.y;
            const double pz = p.oz + x * p.r.z + y * p.f.z + z * p.d.z;
            if (pointhits(px, py, pz, hits)) markhit(px, py, pz, voxel->colour);
        }
    }
    return voxel;
}

// The hits' toll: a gate flown into undoes this frame's advance and knocks the camera; every
// hit costs health, death sounds once, and hits sound at most every 0.2 s.
void collisiontoll(double dt, const CollisionHits& hits) {
    if (hits.wall + hits.gate == 0 || !(health > 0)) return;
    if (hits.gate > hits.wall) {
        camerapos.z = float(camerapos.z - speed * dt);
        rotateframe(float((rand15() - 16384) / KNOCKSCALE), 0, 0, &cameraright, &cameradown, &cameraforward);
    }
    health -= (GATEHITCOST * hits.gate + hits.wall) * dt * HITCOST;
    if (health <= 0) {
        playsound(CROWSOUND, DEATHPITCH);
        health = 0;
    }
    if (gametime > nexthitsoundtime) {
        nexthitsoundtime = gametime + HITSOUNDINTERVAL;
        playsound(CROWSOUND, randompitch());
    }
}

}  // namespace

int movebird(double dt, float dx, float dy) {
    GameObject& bird = objects[0];
    bird.pos.x += dx;
    if (health > 0) {
        bird.pos.y += dy;
    } else {  // the dead bird falls, and is back once it has fallen far enough
        bird.pos.y = float(bird.pos.y + dt * FALLSPEED);
        if (bird.pos.y > FALLDEPTH) {
            health = FULLHEALTH;
            bird.pos.y = 0;
        }
    }
    const double oldz = bird.pos.z;
    bird.pos.z = float(camerapos.z + BIRDAHEAD);

    if (keydown[KEY_LEFT]) bankangle -= BANKRATE * dt;
    if (keydown[KEY_RIGHT]) bankangle += BANKRATE * dt;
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

void drawsprite(VoxelModel* model, double x, double y, double z, const GameObject& o, uint32_t colour) {
    drawvoxelmodel(model, x, y, z, o.right.x, o.right.y, o.right.z, o.down.x, o.down.y, o.down.z, o.forward.x,
                   o.forward.y, o.forward.z, int(spriteshade(colour, z)), SPRITESIZE);
}

void drawbird() {
    const GameObject& bird = objects[0];
    drawsprite(birdmodel, bird.pos.x, bird.pos.y, bird.pos.z, bird, BIRDCOLOUR);
}

void birdcollision(double dt) {
    const VoxelModel& model = *birdmodel;
    const BirdPlacement placement = birdplacement(model, objects[0]);
    CollisionHits hits = {0, 0};
    // Voxels are stored slice by slice, then column by column; the slices tested this frame
    // are every eighth, in turn.
    const Voxel* voxel = model.voxels;
    for (int x = 0; x < model.sizex; x++) {
        if (((x - framecount) & (TESTEDSLICES - 1)) != 0)
            voxel += model.slicecounts[x];
        else
            voxel = testslice(model, placement, x, voxel, hits);
    }
    collisiontoll(dt, hits);
}
