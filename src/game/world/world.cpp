/*
 * Reserves static, zero-initialised storage for the shared maps, 24 MiB in all.
 */
#include "game/world/world.h"

uint32_t ducttexture[MAPSIZE][MAPSIZE];
int32_t ductradius[MAPSIZE][MAPSIZE];
int32_t ductradiussq[MAPSIZE][MAPSIZE];
uint32_t ducttransposed[MAPSIZE][MAPSIZE];
uint32_t gatetexture[2][MAPSIZE][MAPSIZE];
