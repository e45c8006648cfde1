// The world maps and tables the render tests fill with synthetic data, until the world's
// own definitions land on this branch.
#include "game/world.h"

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
