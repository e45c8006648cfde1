// The steps of one frame that tests drive on their own; gameframe runs them in order. The
// flight and the controls are in flight.cpp, the segments in segment.cpp, the bird in
// bird.cpp, the status text in status.cpp and the frame step itself in frame.cpp.
#pragma once

#include <cstdint>
#include <numbers>

#include "shell/keycodes.h"

struct GameObject;
struct VoxelModel;

// The length of a duct segment along z; each segment has one gate.
constexpr double DUCTSEGMENT = 512 * std::numbers::pi;

// The health of a bird that is back, and that food tops up beyond for a while.
constexpr double FULLHEALTH = 100;

// The flight.

// Consumes a held key: returns whether it was down and clears it, so that it must be pressed
// again.
bool takekey(int code);

// The movement step of a frame: dt * 64, a quarter with left Shift, eight times with right.
double movementstep(double dt);

// Turns the camera frame with the mouse; the right button rolls instead of yawing.
void steercamera(double dt, float dx, float dy);

// Moves the camera for the held arrow keys, Right Ctrl and Keypad 0.
void movecamera(double m);

// Keypad *, / and 5: zoom in, out and back to the default, stopping once at the default.
void zoomkeys(double m);

// Space sets the automatic flight speed from Up/Down and the Shift keys.
void spacekey();

// The automatic flight along +z, while alive.
void autoflight(double dt);

// Page Up and Page Down move the food along z by the movement step.
void foodkeys(double m);

// Keys 1 to 5 choose the rendering mode and restart the frame-time statistic.
void modekeys();

// Keeps the camera at least 8 units inside the wall.
void keepinsideduct();

// The segments.

// A point's place on the duct's maps: its angle about the axis in 1/1024 turns (the map
// row) and the map column of its z.
double ductangle(double x, double y);
double ductcolumn(double z);

// The gate picture and rotation of the camera's duct segment.
void choosesegment();

// Whether z + 64 lies in different duct segments at the two positions.
int crossesboundary(double fromz, double toz);

// The bird.

// The bird's position, bank and listener; returns 1 when its z + 64 crossed a segment
// boundary this frame (the gate sound's cue).
int movebird(double dt, float dx, float dy);

// A sprite's base colour darkened with its distance ahead of the camera.
uint32_t spriteshade(uint32_t base, double z);

// A model drawn at (x, y, z) with an object's axes, its colour darkened with its distance.
void drawsprite(VoxelModel* model, double x, double y, double z, const GameObject& o, uint32_t colour);

// The player's bird drawn at its place. Needs birdmodel.
void drawbird();

// One eighth of the bird's voxels tested against the wall and the gate, the hit voxels
// marked in the frame, and the hits' toll on health. Needs birdmodel.
void birdcollision(double dt);

// The status text.

// The gate count of the status text (and of --stats): the sum of the bird's and the
// camera's z in units of two segments.
double gateprogress();

// Records dt in the frame-time statistic and returns the median, in 10 microsecond units.
int32_t recordframetime(double dt);

// The status text: frame time, rendering mode, health and gate progress.
void printstatus(int32_t median);
