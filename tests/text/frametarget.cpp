// The locked frame's description, which the game keeps with the rest of its state.
#include "game/state.h"

FrameTarget frametarget;
