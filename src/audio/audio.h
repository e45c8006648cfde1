// Audio: the software mixer with 3-D placement, the sound cache and playback requests, and
// the sound decoders (FLAC, RIFF WAVE, Creative Voice). Everything runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A decoded mono 16-bit sound, one heap block: the header, then length samples, then four
// zero samples that the 4-tap filter may read past the end.
struct SoundData {
    int32_t usecount;   // playing records that use this sound (bookkeeping only)
    int32_t loopstart;  // sample where a loop restarts, SOUND_NOLOOP for none
    int32_t length;     // samples
    float rate1024;     // sample rate x 1024
};                      // then length + 4 samples

// The samples follow the header in the same block.
inline int16_t* soundsamples(SoundData* sound) { return reinterpret_cast<int16_t*>(sound + 1); }
inline const int16_t* soundsamples(const SoundData* sound) {
    return reinterpret_cast<const int16_t*>(sound + 1);
}

constexpr int32_t SOUND_NOLOOP = INT32_MIN;  // 0x80000000
constexpr int SOUND_TAIL = 4;                // zero samples after the last one

// Sound flags.
enum : int32_t {
    SOUND_POSITIONED = 1,    // placed in 3-D from x, y, z
    SOUND_FOLLOW = 2,        // x, y, z copied from follow before every mixing piece
    SOUND_LOOP = 4,          // loops from loopstart to the end until stopped
    SOUND_LOWPASS = 8,       // uses lowpasstable instead of cubictable
    SOUND_NUMBERNAME = 0x10, // startsound only: the name argument is an image address
    SOUND_STOPPING = 0x20,   // set by changesound: fade out over the next piece, then remove
};

// changesound's op codes besides a new position to follow (or 0 to stop following).
enum : intptr_t {
    SOUND_STOP = -1,
    SOUND_SETLOWPASS = -2,
    SOUND_SETCUBIC = -3,
};

using FilterTable = int16_t[32][4];

struct PlayingSound {
    const float* follow;  // position followed, and the key changesound looks for
    float x, y, z;        // position used for placement
    int32_t flags;
    SoundData* sound;
    int32_t time;  // emission position in 1/1024 samples
    int32_t posl;  // left-ear read position, 22.10 fixed point
    int32_t posr;  // right-ear read position
    int32_t step;  // read advance per output frame in 1/1024 samples
    int32_t volume;  // base gain 0..32767 in the upper 16 bits
    int32_t curl;    // left gain now, 16.16
    int32_t curr;    // right gain now, 16.16
    const FilterTable* filter;
};

constexpr int MAXPLAYINGSOUNDS = 256;
constexpr int MIXFRAMES = 8192;  // frames of one mixing piece

extern PlayingSound playingsounds[MAXPLAYINGSOUNDS];
extern int numplayingsounds;
extern int mixrate;
extern float mixrecip;  // 1 / mixrate
extern FilterTable cubictable;
extern FilterTable lowpasstable;
extern float listenerpos[3];
extern float listenerright[3];

// Mixer.
void mixerinit(int rate, int channels, int bytespersample);
void setlistener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy,
                 float uz);
void mixsounds(void* out, int bytes);
void changesound(const float* key, intptr_t op);

// Per-ear gain targets (16.16) and travel delays (1/1024 samples) for a source at pos.
struct Placement {
    int32_t gainl, gainr;
    int32_t delayl, delayr;
};
Placement placesound(const float pos[3], int32_t volume, int32_t step);

// Sound cache and playback requests.
SoundData* loadsound(const char* name);
void startsound(const char* name, int volume, float freqfactor, const float* pos, int flags);
void freeallsounds();

// FLAC: flacopen returns the total samples per channel (or -1) and leaves the file open at
// the first frame; flacdecode writes count interleaved frames and closes the file (0 or -1).
// Each records why it refused for sounderror() and clears the record as it starts.
int flacopen(const char* name, int* rate, int* bytespersample, int* channels);
int flacdecode(void* out, int count, int outbytes, int outchannels);
// Whether wide streams' predictions take four products at a time with AVX2; set at start-up
// where the processor has it. The samples are the same either way.
extern bool flacwidepredict;
// Whether Rice residuals are read with LZCNT and BMI2; set where the processor has them.
extern bool flacfastrice;

// RIFF WAVE from a resource file, RIFF WAVE from memory (at most size bytes are read), and
// Creative Voice from a resource file. Null when the data is refused.
SoundData* loadwavefile(const char* name);
SoundData* loadwavememory(const uint8_t* image, size_t size);
SoundData* loadvocfile(const char* name);
// Why the last load of a sound (any of the above, loadsound, flacopen or flacdecode) was
// refused, as a short static text; "" when it was not (see resource/refusal.h).
const char* sounderror();

// Sound memory: a header for length samples plus the zero tail, or null.
SoundData* allocsound(int32_t length);
// Longest sound the mixer can address: read positions are 22.10 fixed point.
constexpr int32_t MAXSOUNDLENGTH = INT32_MAX / 1024 - SOUND_TAIL;
