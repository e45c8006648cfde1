// The world maps and lookup tables: built once at start-up, read-only afterwards.
// Every map is 1024 rows of 1024 elements; indices wrap (AND 1023).
#pragma once

#include <cstdint>

constexpr int MAPSIZE = 1024;

extern uint32_t ducttexture[MAPSIZE][MAPSIZE];     // row = angle, column = axial position
extern int32_t ductradius[MAPSIZE][MAPSIZE];       // wall radius, 128..383
extern int32_t ductradiussq[MAPSIZE][MAPSIZE];     // R * R * 256
extern uint32_t ducttransposed[MAPSIZE][MAPSIZE];  // [column][row] of ducttexture
extern uint32_t gatetexture[2][MAPSIZE][MAPSIZE];  // polar: row = angle, column = 4 * radius

extern int32_t noiseperm[512];
extern float costable[1025];
extern float sintable[1025];
extern int32_t costablefix[1025];
extern int32_t sintablefix[1025];
extern uint32_t fogcolour;
extern uint16_t shadescale[2048][4];
extern int16_t shadefog[2048][4];
