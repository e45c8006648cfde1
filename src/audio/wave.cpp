// RIFF WAVE reader, for a resource file and for an image in memory: 8- or 16-bit PCM, mono
// or stereo (mixed down), with an optional loop start in a 20-byte format chunk.
#include <algorithm>
#include <climits>
#include <cstring>

#include "resource/resource.h"
#include "audio/soundformat.h"

namespace {

// Where the chunk walk reads from: the open resource file, or memory of a known size.
struct WaveInput {
    const uint8_t* image;  // null for the resource file
    size_t size;
    size_t pos;

    // Returns the bytes actually read, fewer than count at the end of the input, so callers
    // compare the result. Only an image advances pos; the resource file keeps its own position.
    int read(void* buffer, int64_t count) {
        count = std::min(count, remaining());
        if (!image) return std::max(readresource(buffer, int(count)), 0);
        std::memcpy(buffer, image + pos, size_t(count));
        pos += size_t(count);
        return int(count);
    }
    void skip(int64_t count) {
        count = std::min(count, remaining());
        if (!image) seekresource(int(count), 1);
        else pos += size_t(count);
    }
    bool atend() const { return image ? pos >= size : resourceateof() != 0; }
    int64_t remaining() const {
        // The subtraction relies on pos never passing size, which read and skip keep by capping
        // their counts here. The INT_MAX cap lets those counts be cast to int.
        if (image) return int64_t(std::min<size_t>(size - pos, INT_MAX));
        return std::max(resourcelength() - seekresource(0, 1), 0);
    }
};

constexpr const char* NOMEMORY = "no memory for the samples";

struct WaveFormat {
    int channels;
    int bits;
    uint32_t rate;
    int32_t loopstart;
};

// The samples of a "data" chunk of size bytes, mixed down to mono 16-bit.
SoundData* readdata(WaveInput& in, uint32_t size, const WaveFormat& format) {
    // A data chunk that claims more than the input holds is cut to what is there.
    int64_t bytes = std::min<int64_t>(size, in.remaining());
    int64_t samples = format.bits == 16 ? bytes / 2 : bytes;
    SoundData* sound = resizesound(nullptr, samples);
    if (!sound) return refusesound(NOMEMORY);
    // An odd last byte of 16-bit data is left out: 7 bytes give 3 samples and a read of 6.
    bytes = in.read(soundsamples(sound), format.bits == 16 ? samples * 2 : samples);
    samples = format.bits == 16 ? bytes / 2 : bytes;
    if (format.bits == 8) widen8(soundsamples(sound), int32_t(samples));
    if (format.channels == 2) {
        samples /= 2;
        int16_t* s = soundsamples(sound);
        // Each channel is halved before the addition so the sum fits 16 bits: 32767 twice gives
        // 32766. Working upwards in place is sound because s[i] is never ahead of the pair being
        // read.
        for (int64_t i = 0; i < samples; i++) s[i] = int16_t((s[2 * i] >> 1) + (s[2 * i + 1] >> 1));
        // Gives back the half the mixing freed. The block may move, so the pointer is replaced; on
        // failure resizesound has already freed it.
        sound = resizesound(sound, samples);
        if (!sound) return refusesound(NOMEMORY);
    }
    finishsound(sound, int32_t(samples), format.rate, format.loopstart);
    return sound;
}

SoundData* readwave(WaveInput& in) {
    uint8_t riff[12];
    if (in.read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4)) {
        return refusesound("not a RIFF WAVE file");
    }
    // Zero bits stand for no format chunk yet, which makes a data chunk that comes first fail the
    // test of bits below.
    WaveFormat format{0, 0, 0, SOUND_NOLOOP};
    for (int chunk = 0; chunk < 16; chunk++) {
        uint8_t header[8];
        if (in.read(header, 8) != 8) return refusesound("no data chunk before the end");
        uint32_t size = le32(header + 4);
        if (!std::memcmp(header, "fmt ", 4)) {
            uint8_t f[16];
            if (in.read(f, 16) != 16) return refusesound("format chunk is cut off");
            format.channels = int(le16(f + 2));
            format.rate = le32(f + 4);
            format.bits = int(le16(f + 14));
            if (le16(f) != 1) return refusesound("format is not PCM");
            if (format.channels < 1 || format.channels > 2) return refusesound("channel count is not 1 or 2");
            if (size == 20) {
                uint8_t loop[4];
                if (in.read(loop, 4) != 4) return refusesound("format chunk is cut off");
                // A value of 2^31 or more turns negative here, and finishsound then takes it as no
                // loop.
                format.loopstart = int32_t(le32(loop));
            } else if (size > 16) {
                // 16 bytes are already read; the rest is rounded up to even, as RIFF pads chunks:
                // size 17 or 18 skips 2.
                in.skip((int64_t(size) - 15) & ~int64_t(1));
            }
        } else if (!std::memcmp(header, "data", 4)) {
            // Only 8- and 16-bit PCM after its format chunk can be read.
            if (size == 0) return refusesound("data chunk is empty");
            if (format.bits != 8 && format.bits != 16) {
                return refusesound("samples are not 8- or 16-bit, or no format chunk came first");
            }
            return readdata(in, size, format);
        } else {
            // The sum is done in 64 bits so that a size of 0xFFFFFFFF does not wrap to 0. An odd
            // size takes its pad byte along: 5 skips 6.
            in.skip((int64_t(size) + 1) & ~int64_t(1));
            if (in.atend()) return refusesound("no data chunk before the end");
        }
    }
    return refusesound("no data chunk in the first 16 chunks");
}

}  // namespace

SoundData* loadwavefile(const char* name) {
    soundrefusal.clear();
    if (!openresource(name)) return refusesound(resourceerror());
    WaveInput in{nullptr, 0, 0};
    SoundData* sound = readwave(in);
    // Reached after a refusal too, since readwave returns null instead of leaving the file to be
    // closed elsewhere.
    closeresource();
    return sound;
}

SoundData* loadwavememory(const uint8_t* image, size_t size) {
    soundrefusal.clear();
    // The samples are copied into a block of their own, so the sound does not point into image.
    WaveInput in{image, size, 0};
    return readwave(in);
}
