// One frame of the game: the clock and the input, the camera's flight and the zoom, the duct,
// the player's bird with its collisions, the objects, the status text, the frame shown and
// the sound stream topped up. The steps themselves live in flight.cpp, segment.cpp, bird.cpp,
// objects.cpp and status.cpp; this file only runs them in their order.
#include "game/frame.h"

#include <algorithm>

#include "audio/audio.h"
#include "game/objects.h"
#include "game/render/render.h"
#include "game/sounds.h"
#include "game/state.h"
#include "shell/shell.h"
#include "voxel/voxel.h"

namespace {

// The sound stream's format: 44.1 kHz, stereo, 16-bit samples.
constexpr int SOUNDRATE = 44100;
constexpr int SOUNDCHANNELS = 2;
constexpr int SOUNDBYTES = 2;

constexpr double OVERHEALTHDECAY = 2;  // health above full drains by 2 a second

// The first frame starts the mixer and its stream, and the clock from there.
void startaudio() {
    audiostarted = 1;
    mixerinit(SOUNDRATE, SOUNDCHANNELS, SOUNDBYTES);
    createsoundstream(mixsounds, SOUNDRATE, SOUNDCHANNELS, SOUNDBYTES);
    elapsedtime(&gametime);
}

// Escape: the stream and the sounds go, and the shell closes down.
void quitgame() {
    removesoundstream(0);
    freeallsounds();
    requestquit();
}

// The steps that need no frame: the flight for the input, the keys, the wall.
void flightstep(double dt, float dx, float dy) {
    const double m = movementstep(dt);
    steercamera(dt, dx, dy);
    movecamera(m);
    zoomkeys(m);
    spacekey();
    autoflight(dt);
    foodkeys(m);
    modekeys();
    keepinsideduct();
    if (takekey(KEY_ENTER)) playsound(CROWSOUND, randompitch());
}

// The steps that draw into the locked frame: the duct, the bird, the objects, the status.
void drawstep(double dt, float dx, float dy) {
    choosesegment();
    ductpass();
    setvoxelview(frametarget, depthoffset, &camerapos.x, &cameraright.x, &cameradown.x, &cameraforward.x,
                 screencentrex, screencentrey, zoom);
    if (health > FULLHEALTH) health = std::max(health - OVERHEALTHDECAY * dt, FULLHEALTH);
    if (movebird(dt, dx, dy)) playsound(GATESOUND, 1.0f);
    if (birdmodel) {
        drawbird();
        birdcollision(dt);
    }
    objectstep(dt);
    printstatus(recordframetime(dt));
}

}  // namespace

void gameframe() {
    if (!audiostarted) startaudio();
    const double before = gametime;
    elapsedtime(&gametime);
    const double dt = gametime - before;

    float dx = 0, dy = 0;
    pollmouse(&dx, &dy, &mousebuttons);
    pollkeyboard();
    if (keyhit[KEY_ESC]) {
        quitgame();
        return;
    }
    flightstep(dt, dx, dy);

    if (lockframe(&frametarget.base, &frametarget.pitch, &frametarget.width, &frametarget.height) == 1) {
        // The view stays centred on the frame when a resized window changes its size.
        screencentrex = float(frametarget.width) * 0.5f;
        screencentrey = float(frametarget.height) * 0.5f;
        if (!sizedepthbuffer()) {  // no memory for the depth buffer: nothing can be drawn
            unlockframe();
        } else {
            drawstep(dt, dx, dy);
            unlockframe();
            showframe();
        }
    }
    servicesoundstreams();
}
