// Definitions the render tests need from the game state, the world and the shell, until
// those land on this branch.
#include "game/state.h"
#include "game/world.h"
#include "shell/shell.h"

Vec3 camerapos, cameraright, cameradown, cameraforward;
float screencentrex, screencentrey, zoom;
double speed = 512, health = 100, bankangle, foodzoffset, gametime, nextfiretime, nextcreaturetime,
       nextfoodtime, nexthitsoundtime;
int mousebuttons, audiostarted;
GameObject objects[MAXOBJECTS];
int objectcount = 1;
VoxelModel *birdmodel, *rpgmodel, *foodmodel, *dotmodel;
int rendermode, gatepicture, gaterotation;
FrameTarget frametarget;
int32_t* depthbuffer;
intptr_t depthoffset;
int32_t frametimes[128], frameorder[128], framecount;

uint32_t ducttexture[MAPSIZE][MAPSIZE];
int32_t ductradius[MAPSIZE][MAPSIZE];
int32_t ductradiussq[MAPSIZE][MAPSIZE];
uint32_t ducttransposed[MAPSIZE][MAPSIZE];
uint32_t gatetexture[2][MAPSIZE][MAPSIZE];
int32_t noiseperm[512];
float costable[1025], sintable[1025];
int32_t costablefix[1025], sintablefix[1025];
uint32_t fogcolour;
uint16_t shadescale[2048][4];
int16_t shadefog[2048][4];

int cpucount = 1;
uint32_t cpufeatures;

void parallelrun(void (*fn)(int index), int begin, int end, int) {
    for (int i = begin; i < end; i++) fn(i);
}
