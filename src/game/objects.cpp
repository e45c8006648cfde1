// The objects of the duct besides the player's bird: the aim line drawn ahead of it, the
// shots it fires, the creatures that chase it and hurt on contact, and the food that
// restores its health, with the sounds each event starts.
//
// The table holds at most MAXOBJECTS records and record 0 is always the bird: nothing is
// added while the table is full, and only records 1 and up are ever removed. A removal
// moves the last record into the freed slot, and the sounds that follow a record's
// position are re-pointed with it, so a sound never follows a slot that holds another
// object or none.
#include "game/objects.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "audio/audio.h"
#include "game/frame.h"
#include "game/random.h"
#include "game/sounds.h"
#include "game/state.h"
#include "game/vector.h"
#include "voxel/voxel.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr double SPAWNAHEAD = DUCTSEGMENT;  // one duct segment ahead of the bird
constexpr double REACHSQ = 625;            // 25 units, squared
constexpr double SPAWNINTERVAL = 2;        // seconds between creatures, and between foods
constexpr double FIREINTERVAL = 0.25;
constexpr double SHOTLIFE = 4;
constexpr double FOODLIFE = 16;
constexpr float SHOTSPEED = 1024;
constexpr double CREATUREPACE = 0.25;  // creatures and food move at a quarter of their velocity
constexpr double FALLBEHIND = 320;     // a creature this far behind the bird is gone
constexpr double FALLDEPTH = 512;      // a hit creature falls until its y passes this
constexpr double FALLACCEL = 2048;
constexpr double CONTACTDAMAGE = 256;  // health a second while a creature touches the bird
constexpr double FOODHEALTH = 25;

// Sprite colours before the distance shade.
constexpr uint32_t DOTCOLOUR = 0x805060;
constexpr uint32_t SHOTCOLOUR = 0x808080;
constexpr uint32_t CREATURECOLOUR = 0xFF8080;
constexpr uint32_t FOODCOLOUR = 0x808080;

// A random offset across the duct, -128..128.
float randomoffset() {
    return float((rand15() - 16384) / 128.0);
}

void advance(Vec3& p, const Vec3& v, double k) {
    p.x = float(p.x + v.x * k);
    p.y = float(p.y + v.y * k);
    p.z = float(p.z + v.z * k);
}

Vec3 scaled(const Vec3& v, double k) {
    return {float(v.x * k), float(v.y * k), float(v.z * k)};
}

const float* soundkey(const GameObject& o) {
    return &o.pos.x;
}

// The tumble of a falling creature and of food.
void tumble(GameObject& o, double dt) {
    rotateframe(float(dt), float(1.1 * dt), float(1.3 * dt), &o.right, &o.down, &o.forward);
}

// The creature a shot hits: the highest-index creature in reach, alive or falling; -1 for
// none.
int shottarget(const GameObject& shot) {
    for (int j = objectcount - 1; j >= 0; j--) {
        if (objects[j].type == OBJ_CREATURE && withinreach(objects[j], shot)) return j;
    }
    return -1;
}

void updateprojectile(int i, double dt) {
    GameObject& shot = objects[i];
    advance(shot.pos, shot.vel, dt);
    if (rpgmodel) drawsprite(rpgmodel, shot.pos.x, shot.pos.y, shot.pos.z, shot, SHOTCOLOUR);
    if (const int j = shottarget(shot); j >= 0) {
        startsound(CROWSOUND, SOUNDVOLUME, 1.8f, soundkey(objects[j]), SOUND_POSITIONED);
        objects[j].life = 0;
        removeobject(i);
    } else if (gametime > shot.expiry) {
        removeobject(i);
    }
}

// A living creature heads for the bird's x and y while closing in along -z, and faces away
// from its motion; its frame is pulled back to unit length, twice its spawn size.
void chase(GameObject& c) {
    const GameObject& bird = objects[0];
    c.vel = {bird.pos.x - c.pos.x, bird.pos.y - c.pos.y, -256};
    c.down.y = 1;
    const double length = std::sqrt(double(c.vel.x) * c.vel.x + double(c.vel.y) * c.vel.y + 65536.0);
    c.forward = scaled(c.vel, -1 / length);
    orthoframe(&c.right, &c.down, &c.forward, 2);
}

void updatecreature(int i, double dt) {
    GameObject& c = objects[i];
    advance(c.pos, c.vel, dt * CREATUREPACE);
    if (c.life > 0) {
        chase(c);
        if (withinreach(c, objects[0])) {
            playsound(CROWSOUND, 1.0f);
            health -= dt * CONTACTDAMAGE;
        }
    } else {
        c.vel.y = float(c.vel.y + dt * FALLACCEL);
        tumble(c, dt);
        if (c.pos.y > FALLDEPTH) {
            removeobject(i);
            return;
        }
    }
    if (birdmodel) drawsprite(birdmodel, c.pos.x, c.pos.y, c.pos.z, c, CREATURECOLOUR);
    if (objects[0].pos.z - FALLBEHIND > c.pos.z) removeobject(i);
}

void updatefood(int i, double dt) {
    GameObject& food = objects[i];
    advance(food.pos, food.vel, dt * CREATUREPACE);
    if (foodmodel) {
        tumble(food, dt);
        drawsprite(foodmodel, food.pos.x, food.pos.y, food.pos.z + foodzoffset, food, FOODCOLOUR);
    }
    if (withinreach(food, objects[0])) {
        playsound(PICKUPSOUND, 1.0f);
        health += FOODHEALTH;
        removeobject(i);
    } else if (gametime > food.expiry) {
        removeobject(i);
    }
}

}  // namespace

bool withinreach(const GameObject& a, const GameObject& b) {
    const double dx = double(a.pos.x) - b.pos.x, dy = double(a.pos.y) - b.pos.y, dz = double(a.pos.z) - b.pos.z;
    return dx * dx + dy * dy + dz * dz < REACHSQ;
}

void drawaimline() {
    if (!dotmodel) return;
    const GameObject& bird = objects[0];
    GameObject dot{};
    dot.right = {0.125f, 0, 0};
    dot.down = {0, 0.125f, 0};
    dot.forward = {0, 0, 1};
    for (double f = std::fmod(gametime * 256, 64); f < 512; f += 64)
        drawsprite(dotmodel, bird.pos.x, bird.pos.y, bird.pos.z + f, dot, DOTCOLOUR);
}

void fire() {
    if (!(mousebuttons & 1) || !(gametime > nextfiretime) || objectcount >= MAXOBJECTS) return;
    const GameObject& bird = objects[0];
    GameObject& shot = objects[objectcount];
    shot = {.type = OBJ_PROJECTILE,
            .pos = bird.pos,
            .vel = {0, 0, SHOTSPEED},
            .right = scaled(bird.right, 0.4),
            .down = scaled(bird.down, 0.4),
            .forward = scaled(bird.forward, 0.4),
            .expiry = gametime + SHOTLIFE,
            .life = 0};
    nextfiretime = gametime + FIREINTERVAL;
    startsound(WEAPONSOUND, SOUNDVOLUME, 1.0f, soundkey(shot), SOUND_POSITIONED | SOUND_FOLLOW);
    objectcount++;
}

void spawncreature() {
    if (!(gametime > nextcreaturetime) || objectcount >= MAXOBJECTS) return;
    nextcreaturetime = gametime + SPAWNINTERVAL;
    const float x = randomoffset();
    const float y = randomoffset();
    objects[objectcount++] = {.type = OBJ_CREATURE,
                              .pos = {x, y, float(objects[0].pos.z + SPAWNAHEAD)},
                              .vel = {0, 0, -1},
                              .right = {0.5f, 0, 0},
                              .down = {0, 0.5f, 0},
                              .forward = {0, 0, 0.5f},
                              .expiry = 0,
                              .life = 100};
}

void spawnfood() {
    if (!(gametime > nextfoodtime) || objectcount >= MAXOBJECTS) return;
    nextfoodtime = gametime + SPAWNINTERVAL;
    const float x = randomoffset();
    const float y = randomoffset();
    const double a = rand15() * 2 * PI / 32768;
    const double c = std::cos(a), s = std::sin(a);
    objects[objectcount++] = {.type = OBJ_FOOD,
                              .pos = {x, y, float(objects[0].pos.z + SPAWNAHEAD)},
                              .vel = {float(-128 * c), float(-128 * s), 0},
                              .right = {float(-0.3 * s), float(0.3 * c), 0},
                              .down = {0, 0, 0.3f},
                              .forward = {float(0.3 * c), float(0.3 * s), 0},
                              .expiry = gametime + FOODLIFE,
                              .life = 0};
}

// From the last record down: a removal moves the last record, already visited, into slot
// i, so every record present at the start is visited exactly once.
void updateobjects(double dt) {
    for (int i = objectcount - 1; i >= 0; i--) {
        switch (objects[i].type) {
        case OBJ_PROJECTILE:
            updateprojectile(i, dt);
            break;
        case OBJ_CREATURE:
            updatecreature(i, dt);
            break;
        case OBJ_FOOD:
            updatefood(i, dt);
            break;
        default:  // the player: moved and drawn by the frame step
            break;
        }
    }
}

void removeobject(int i) {
    objectcount--;
    changesound(soundkey(objects[i]), 0);
    changesound(soundkey(objects[objectcount]), reinterpret_cast<intptr_t>(soundkey(objects[i])));
    objects[i] = objects[objectcount];
}

void objectstep(double dt) {
    drawaimline();
    fire();
    spawncreature();
    spawnfood();
    updateobjects(dt);
}
