/*
 * Holds the single state that rand15 advances.
 */
#include "game/random.h"

// Starting from 1, the first draw is 2745024 >> 16 = 41.
uint32_t randstate = 1;
