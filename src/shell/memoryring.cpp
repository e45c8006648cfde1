// A device ring in memory: 65536 bytes, a play cursor and a mutex between the game's
// top-ups and the device's reads.
#include "shell/memoryring.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "shell/pcm.h"

struct SoundRing {
    uint8_t bytes[SOUNDRINGBYTES];
    uint32_t cursor;
    bool playing;
    int rate, channels, bytespersample;
    std::mutex mutex;
};

SoundRing* memoryringcreate(int rate, int channels, int bytespersample) {
    SoundRing* ring = new SoundRing();
    ring->rate = rate;
    ring->channels = channels;
    ring->bytespersample = bytespersample;
    return ring;
}

void memoryringdestroy(SoundRing* ring) {
    delete ring;
}

int memoryringlock(SoundRing* ring, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                   uint32_t* bytes2) {
    if (offset >= SOUNDRINGBYTES || bytes > SOUNDRINGBYTES) return 0;
    ring->mutex.lock();
    uint32_t first = std::min<uint32_t>(bytes, SOUNDRINGBYTES - offset);
    *region1 = ring->bytes + offset;
    *bytes1 = first;
    *region2 = bytes > first ? ring->bytes : nullptr;
    *bytes2 = bytes - first;
    return 1;
}

void memoryringunlock(SoundRing* ring) {
    ring->mutex.unlock();
}

void memoryringplay(SoundRing* ring) {
    std::lock_guard<std::mutex> hold(ring->mutex);
    ring->cursor = 0;
    ring->playing = true;
}

int memoryringposition(SoundRing* ring, uint32_t* playcursor) {
    std::lock_guard<std::mutex> hold(ring->mutex);
    *playcursor = ring->cursor;
    return 1;
}

void memoryringconsume(SoundRing* ring, uint8_t* out, uint32_t bytes) {
    std::lock_guard<std::mutex> hold(ring->mutex);
    if (!ring->playing) {
        if (out) std::memset(out, pcmsilence(ring->bytespersample), bytes);
        return;
    }
    while (bytes > 0) {
        uint32_t run = std::min<uint32_t>(bytes, SOUNDRINGBYTES - ring->cursor);
        if (out) {
            std::memcpy(out, ring->bytes + ring->cursor, run);
            out += run;
        }
        ring->cursor = (ring->cursor + run) % SOUNDRINGBYTES;
        bytes -= run;
    }
}

void memoryringformat(SoundRing* ring, int* rate, int* channels, int* bytespersample) {
    *rate = ring->rate;
    *channels = ring->channels;
    *bytespersample = ring->bytespersample;
}
