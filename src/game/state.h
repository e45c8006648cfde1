// The game's central state: camera, play state, the object table, render state and the
// frame-time statistic. Owned by the game thread.
#pragma once

#include <cstdint>

#include "game/vector.h"
#include "shell/shell.h"

struct VoxelModel;

enum {
    OBJ_PLAYER = 0,
    OBJ_PROJECTILE = 1,
    OBJ_CREATURE = 2,
    OBJ_FOOD = 3,
};

struct GameObject {
    int32_t type;
    Vec3 pos;
    Vec3 vel;
    Vec3 right;
    Vec3 down;
    Vec3 forward;
    double expiry;
    double life;
};

constexpr int MAXOBJECTS = 256;

// Camera.
extern Vec3 camerapos;
extern Vec3 cameraright;
extern Vec3 cameradown;
extern Vec3 cameraforward;
extern float screencentrex;
extern float screencentrey;
extern float zoom;

// Play state.
extern double speed;
extern double health;
extern double bankangle;
extern double foodzoffset;
extern double gametime;
extern double nextfiretime;
extern double nextcreaturetime;
extern double nextfoodtime;
extern double nexthitsoundtime;
extern int mousebuttons;
extern int audiostarted;

// Objects; objects[0] is always the player.
extern GameObject objects[MAXOBJECTS];
extern int objectcount;

// Models (null when the file is missing).
extern VoxelModel* birdmodel;
extern VoxelModel* rpgmodel;
extern VoxelModel* foodmodel;
extern VoxelModel* dotmodel;

// Render state.
extern int rendermode;
extern int gatepicture;
extern int gaterotation;
extern FrameTarget frametarget;
extern int32_t* depthbuffer;
extern intptr_t depthoffset;

// Frame-time statistic.
extern int32_t frametimes[128];
extern int32_t frameorder[128];
extern int32_t framecount;

// The frame-time statistic back to its start values (start-up and the rendering-mode keys).
void resetframetimes();

// The start values that depend on the settings: the frame-time statistic, the camera frame
// and position, and the projection from screenwidth and screenheight.
void setgamestartvalues();
