// Sound output streams. A stream is one device ring of 65536 bytes that plays in a loop;
// once per frame servicesoundstreams tops every stream up to 1/8 second ahead of the play
// cursor by calling its owner's fill function for the regions that come next, in playing
// order. There is no audio thread: the fill functions run inside the call, on the game's
// thread.
#include <cstring>

#include "shell/pcm.h"
#include "shell/platform.h"
#include "shell/shell.h"

namespace {

constexpr int MAXSOUNDSTREAMS = 256;

struct SoundStream {
    SoundRing* ring;  // null after removal
    int rate;
    int channels;
    int bytespersample;
    uint32_t writepos;  // bytes filled so far; wraps only at 2^32, a multiple of the ring size
    SoundFill fill;
};

SoundStream soundstreams[MAXSOUNDSTREAMS];
int numsoundstreams;
bool soundoutput;

}  // namespace

int opensoundoutput() {
    int result = shellbackend && shellbackend->opensound ? shellbackend->opensound() : 0;
    soundoutput = result == 1;
    return result;
}

void closesoundoutput() {
    while (numsoundstreams > 0) removesoundstream(numsoundstreams - 1);
    if (soundoutput) shellbackend->closesound();
    soundoutput = false;
}

int createsoundstream(SoundFill fill, int rate, int channels, int bytespersample) {
    if (rate <= 0 || channels <= 0 || bytespersample <= 0) return -1;
    if (numsoundstreams == MAXSOUNDSTREAMS || !soundoutput) return -1;
    SoundStream& s = soundstreams[numsoundstreams];
    s.rate = rate;
    s.channels = channels;
    s.bytespersample = bytespersample;
    s.ring = shellbackend->createring(rate, channels, bytespersample);
    if (!s.ring) return -1;

    void* region[2];
    uint32_t bytes[2];
    if (shellbackend->lockring(s.ring, 0, SOUNDRINGBYTES, &region[0], &bytes[0], &region[1], &bytes[1])) {
        for (int r = 0; r < 2; r++) {
            if (region[r]) std::memset(region[r], pcmsilence(bytespersample), bytes[r]);
        }
        shellbackend->unlockring(s.ring);
    }
    shellbackend->playring(s.ring);
    s.writepos = 0;
    s.fill = fill;
    return numsoundstreams++;
}

void removesoundstream(int index) {
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(numsoundstreams)) return;
    SoundStream& s = soundstreams[index];
    if (s.ring) {
        shellbackend->destroyring(s.ring);
        s.ring = nullptr;
    }
    numsoundstreams--;
    if (index != numsoundstreams) s = soundstreams[numsoundstreams];
}

void servicesoundstreams() {
    for (int i = 0; i < numsoundstreams; i++) {
        SoundStream& s = soundstreams[i];
        if (!s.ring) continue;
        uint32_t cursor;
        if (!shellbackend->ringposition(s.ring, &cursor)) continue;
        // Frames convert to bytes by a shift, as a backend's ring takes only the formats
        // whose frame is 1, 2 or 4 bytes. The fill is kept an eighth of a second ahead.
        int shift = pcmframeshift(s.channels, s.bytespersample);
        uint32_t target = cursor + (static_cast<uint32_t>(s.rate / 8) << shift);
        uint32_t frames = ((target - s.writepos) % SOUNDRINGBYTES) >> shift;
        if (frames <= 256) continue;

        void* region[2];
        uint32_t bytes[2];
        if (!shellbackend->lockring(s.ring, s.writepos % SOUNDRINGBYTES, frames << shift, &region[0], &bytes[0],
                                    &region[1], &bytes[1]))
            continue;
        s.fill(region[0], static_cast<int>(bytes[0]));
        if (region[1] && bytes[1]) s.fill(region[1], static_cast<int>(bytes[1]));
        s.writepos += bytes[0] + bytes[1];
        shellbackend->unlockring(s.ring);
    }
}
