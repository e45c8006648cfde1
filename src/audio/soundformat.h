// Helpers the sound readers share: sound memory, 8-bit widening.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "audio/audio.h"
#include "resource/bytes.h"
#include "resource/refusal.h"

// The sound decoders' refusal record, read with sounderror() (see refusal.h). Each load
// call clears it as it starts.
extern Refusal soundrefusal;

// Refuses a load; null, for `return refusesound("...")`.
inline SoundData* refusesound(const char* reason) {
    soundrefusal.refuse(reason);
    return nullptr;
}

// Resizes a sound's block for length samples plus the tail; null (the old block freed)
// when memory runs out or the sound would be longer than the mixer can address.
SoundData* resizesound(SoundData* sound, int64_t length);

// Widens n unsigned 8-bit samples stored in the first n bytes of samples to 16 bits, in
// place from the last to the first.
void widen8(int16_t* samples, int32_t n);

// Fills in the header and the zero tail. A loop start outside the sound means no loop.
void finishsound(SoundData* sound, int32_t length, uint32_t rate, int32_t loopstart);

// Float to int32 truncating towards zero, as all of the audio code converts; values the
// type cannot hold (and NaN) give INT32_MIN, as the processor's own conversion does.
inline int32_t truncint(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return int32_t(x);
}
