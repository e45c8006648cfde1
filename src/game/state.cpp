// The game's central state with its static start values. The values that depend on the
// screen size or that the rendering-mode keys reset are set by setgamestartvalues and
// resetframetimes.
#include "game/state.h"

Vec3 camerapos = {0, 0, 0};
Vec3 cameraright = {1, 0, 0};
Vec3 cameradown = {0, 1, 0};
Vec3 cameraforward = {0, 0, 1};
float screencentrex;
float screencentrey;
float zoom;

double speed = 512.0;
double health = 100.0;
double bankangle;
double foodzoffset;
double gametime;
double nextfiretime;
double nextcreaturetime;
double nextfoodtime;
double nexthitsoundtime;
int mousebuttons;
int audiostarted;

GameObject objects[MAXOBJECTS] = {{OBJ_PLAYER, {}, {}, {}, {}, {}, 0, 0}};
int objectcount = 1;

VoxelModel* birdmodel;
VoxelModel* rpgmodel;
VoxelModel* foodmodel;
VoxelModel* dotmodel;

int rendermode;
int gatepicture;
int gaterotation;
FrameTarget frametarget;
int32_t* depthbuffer;
intptr_t depthoffset;

int32_t frametimes[128];
int32_t frameorder[128];
int32_t framecount;

void resetframetimes() {
    for (int i = 0; i < 128; i++) {
        frametimes[i] = 0x7F7F7F7F;
        frameorder[i] = i;
    }
    framecount = 0;
}

void setgamestartvalues() {
    resetframetimes();
    camerapos = {0, 0, 0};
    cameraright = {1, 0, 0};
    cameradown = {0, 1, 0};
    cameraforward = {0, 0, 1};
    screencentrex = static_cast<float>(screenwidth) * 0.5f;
    screencentrey = static_cast<float>(screenheight) * 0.5f;
    zoom = static_cast<float>(screenwidth) * 0.5f;
}
