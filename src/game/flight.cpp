// The camera's flight and the player's controls: the mouse steers, the arrow keys, Right
// Ctrl and Keypad 0 move, the keypad zooms, Space sets the automatic speed, Page Up and Page
// Down shift the food and keys 1 to 5 choose the rendering mode; the camera stays inside
// the wall. Distances are in duct units, times in seconds, angles in radians.
#include <algorithm>
#include <cmath>

#include "game/frame.h"
#include "game/render/render.h"
#include "game/state.h"
#include "game/vector.h"
#include "shell/shell.h"

namespace {

constexpr double MOVESPEED = 64;         // units a second of the movement keys
constexpr double SLOWSTEP = 0.25;        // left Shift: a quarter of it
constexpr double FASTSTEP = 8;           // right Shift: eight times it
constexpr float MOUSETURN = 0.008f;      // radians a mouse count
constexpr double LEVELRATE = 4;          // how fast the camera's x axis is rolled back level
constexpr double ZOOMRANGE = 8.0;        // the zoom stays within 1/8 and 8 times the default
constexpr int FLIGHTSPEED = 64;          // Space with Up or Down: units a second
constexpr int SLOWFLIGHTSPEED = 16;      // ... with left Shift
constexpr double WALLMARGIN = 8.0;       // the camera stays this far inside the wall

void moveby(Vec3& p, double m, const Vec3& v) {
    p.x = float(p.x + m * v.x);
    p.y = float(p.y + m * v.y);
    p.z = float(p.z + m * v.z);
}

}  // namespace

bool takekey(int code) {
    if (!keydown[code]) return false;
    keydown[code] = 0;
    return true;
}

double movementstep(double dt) {
    double m = dt * MOVESPEED;
    if (keydown[KEY_LSHIFT]) m *= SLOWSTEP;
    if (keydown[KEY_RSHIFT]) m *= FASTSTEP;
    return m;
}

void steercamera(double dt, float dx, float dy) {
    if (mousebuttons & 2)
        rotateframe(dx * -MOUSETURN, dy * -MOUSETURN, 0, &cameraright, &cameradown, &cameraforward);
    else  // the roll keeps the camera's x axis level
        rotateframe(float(cameraright.y * dt * LEVELRATE), dy * -MOUSETURN, dx * MOUSETURN, &cameraright,
                    &cameradown, &cameraforward);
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
        zoom = float(std::min(zoom * (1 + m / MOVESPEED), ZOOMRANGE * standard));
        if (before < standard && zoom >= standard) {
            zoom = standard;
            keydown[KEY_PADSTAR] = 0;
        }
    }
    if (keydown[KEY_PADSLASH]) {
        const float before = zoom;
        zoom = float(std::max(zoom * (1 - m / MOVESPEED), standard / ZOOMRANGE));
        if (before > standard && zoom <= standard) {
            zoom = standard;
            keydown[KEY_PADSLASH] = 0;
        }
    }
    if (keydown[KEY_PAD5]) zoom = standard;
}

void spacekey() {
    if (!takekey(KEY_SPACE)) return;
    speed = (keydown[KEY_UP] - keydown[KEY_DOWN]) * (keydown[KEY_LSHIFT] ? SLOWFLIGHTSPEED : FLIGHTSPEED) *
            (keydown[KEY_RSHIFT] ? int(FASTSTEP) : 1);
}

void autoflight(double dt) {
    if (speed != 0 && health > 0) camerapos.z = float(camerapos.z + speed * dt);
}

void foodkeys(double m) {
    if (keydown[KEY_PAGEUP]) foodzoffset += m;
    if (keydown[KEY_PAGEDOWN]) foodzoffset -= m;
}

void modekeys() {
    for (int mode = RENDER_FAST; mode <= RENDER_NEW; mode++) {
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
    const double wall = radiusat(float(ductangle(x, y)), float(ductcolumn(camerapos.z))) - WALLMARGIN;
    if (r > wall) {
        camerapos.x = float(x * wall / r);
        camerapos.y = float(y * wall / r);
    }
}
