// Sound memory: one C-heap block per sound, header, samples and four zero samples.
#include <cstdlib>
#include <cstring>

#include "audio/soundformat.h"

// A reader sizes a block with resizesound, writes its samples behind the header, then calls
// finishsound, which fills in the header and the tail.
Refusal soundrefusal;

const char* sounderror() { return soundrefusal.reason; }

namespace {

size_t soundbytes(int64_t length) {
    return sizeof(SoundData) + size_t(length + SOUND_TAIL) * sizeof(int16_t);
}

}  // namespace

SoundData* allocsound(int32_t length) {
    if (length < 0 || length > MAXSOUNDLENGTH) return nullptr;
    auto* sound = static_cast<SoundData*>(std::malloc(soundbytes(length)));
    if (sound) finishsound(sound, length, 0, SOUND_NOLOOP);
    return sound;
}

SoundData* resizesound(SoundData* sound, int64_t length) {
    void* grown = length >= 0 && length <= MAXSOUNDLENGTH ? std::realloc(sound, soundbytes(length)) : nullptr;
    // A failed realloc leaves the old block allocated, and a length out of range never reaches
    // realloc, so both cases are freed here.
    if (!grown) std::free(sound);
    return static_cast<SoundData*>(grown);
}

void widen8(int16_t* samples, int32_t n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    // Sample i covers bytes 2i and 2i + 1, so going down overwrites only bytes already widened.
    // Byte 0 gives -32768, 128 gives 0 and 255 gives 32512.
    for (int32_t i = n - 1; i >= 0; i--) samples[i] = int16_t((bytes[i] - 128) * 256);
}

void finishsound(SoundData* sound, int32_t length, uint32_t rate, int32_t loopstart) {
    sound->usecount = 0;
    sound->loopstart = loopstart >= 0 && loopstart < length ? loopstart : SOUND_NOLOOP;
    sound->length = length;
    sound->rate1024 = float(rate) * 1024.0f;
    std::memset(soundsamples(sound) + length, 0, SOUND_TAIL * sizeof(int16_t));
}
