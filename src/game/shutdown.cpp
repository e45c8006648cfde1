// The game's close hook: the shell calls it once, after the devices are closed. Every
// cached voxel model is freed; the model handles go with them.
#include "game/state.h"
#include "voxel/voxel.h"

void gameshutdown() {
    freeallmodels();
    birdmodel = rpgmodel = foodmodel = dotmodel = nullptr;
}
