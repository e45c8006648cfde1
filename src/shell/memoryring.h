// A device ring in memory, for backends whose device pulls data (an audio callback) or has
// no device at all (headless). The game thread writes through lock / unlock; the device
// side takes bytes at the play cursor with memoryringconsume, which may run on another
// thread: a mutex keeps a top-up and a consume apart.
#pragma once

#include <cstdint>

#include "shell/platform.h"

SoundRing* memoryringcreate(int rate, int channels, int bytespersample);
void memoryringdestroy(SoundRing* ring);
int memoryringlock(SoundRing* ring, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                   uint32_t* bytes2);
void memoryringunlock(SoundRing* ring);
void memoryringplay(SoundRing* ring);
int memoryringposition(SoundRing* ring, uint32_t* playcursor);

// The device plays bytes: copies them from the play cursor on (wrapping, and looping
// through the ring again when bytes exceeds its size) into out, which may be null, and
// advances the cursor. A stopped ring gives silence and keeps its cursor.
void memoryringconsume(SoundRing* ring, uint8_t* out, uint32_t bytes);

// The ring's format, for writers of what was played.
void memoryringformat(SoundRing* ring, int* rate, int* channels, int* bytespersample);
