// The game's close hook: the shell calls it once, after the devices are closed. A cache
// picture still being written is finished; every cached voxel model is freed, and the model
// handles go with them.
#include "game/startup.h"
#include "game/state.h"
#include "voxel/voxel.h"

void gameshutdown() {
    finishcachepictures();
    freeallmodels();
    birdmodel = rpgmodel = foodmodel = dotmodel = nullptr;
}
