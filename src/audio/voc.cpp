// Creative Voice reader: 8-bit unsigned sound blocks (types 1, 2 and 9), 16-bit blocks
// (type 9), silence (type 3) and the extended rate block (type 8); other blocks are skipped.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "resource/resource.h"
#include "audio/soundformat.h"

namespace {

constexpr const char* CUT = "block header is cut off";

struct VocReader {
    SoundData* sound = nullptr;
    int64_t length = 0;
    uint32_t rate = 0;

    // Bytes of the current block not yet read, capped at what the file still holds.
    static int64_t available(int64_t size) {
        return std::clamp<int64_t>(size, 0, std::max(resourcelength() - seekresource(0, 1), 0));
    }

    bool grow(int64_t n) {
        sound = resizesound(sound, length + n);
        return sound != nullptr || soundrefusal.refuse("no memory for the samples");
    }

    // Appends up to bytes bytes of samples of the given width from the file.
    bool append(int64_t bytes, int bits) {
        bytes = available(bytes);
        int64_t n = bits == 16 ? bytes / 2 : bytes;
        if (!grow(n)) return false;
        int16_t* at = soundsamples(sound) + length;
        int got = std::max(readresource(at, int(bits == 16 ? n * 2 : n)), 0);
        n = bits == 16 ? got / 2 : got;
        if (bits == 16 && bytes % 2) seekresource(1, 1);  // the odd byte: on to the next block
        if (bits == 8) widen8(at, int32_t(n));
        length += n;
        return true;
    }

    bool silence(int64_t n) {
        if (!grow(n)) return false;
        std::memset(soundsamples(sound) + length, 0, size_t(n) * 2);
        length += n;
        return true;
    }

    // One block of the given type and size; false when the file is refused.
    bool block(int type, int64_t size) {
        uint8_t f[12];
        switch (type) {
            case 1:  // sound data: time constant, codec, 8-bit samples
                if (size < 2 || readresource(f, 2) != 2) return soundrefusal.refuse(CUT);
                if (f[1] != 0) return soundrefusal.refuse("sound block is not 8-bit PCM");
                rate = 1000000 / (256 - f[0]);
                return append(size - 2, 8);
            case 2:  // continuation
                return append(size, 8);
            case 3: {  // silence: length, time constant
                if (size < 3 || readresource(f, 3) != 3) return soundrefusal.refuse(CUT);
                seekresource(int(size - 3), 1);
                if (rate == 0) return true;
                return silence(int64_t(1000000 / (256 - f[2])) * le16(f) / rate);
            }
            case 8:  // extended: time constant, pack, mode
                if (size < 4 || readresource(f, 4) != 4) return soundrefusal.refuse(CUT);
                if (f[2] != 0 || f[3] != 0) return soundrefusal.refuse("extended block is packed or stereo");
                seekresource(int(size - 4), 1);
                rate = 256000000 / (65536 - le16(f));
                return true;
            case 9:  // new sound data: rate, bits, channels, codec, reserved
                if (size < 12 || readresource(f, 12) != 12) return soundrefusal.refuse(CUT);
                if (f[5] != 1) return soundrefusal.refuse("sound block is not mono");
                if (le16(f + 6) != 0) return soundrefusal.refuse("sound block is not PCM");
                if (f[4] != 8 && f[4] != 16) return soundrefusal.refuse("sound block is not 8- or 16-bit");
                rate = le32(f);
                return append(size - 12, f[4]);
            default:  // markers, text, repeats and the rest
                seekresource(int(available(size)), 1);
                return true;
        }
    }
};

SoundData* readvoc() {
    uint8_t header[26];
    if (readresource(header, 26) != 26 || std::memcmp(header, "Crea", 4) != 0) {
        return refusesound("not a Creative Voice file");
    }
    seekresource(int(le16(header + 20)), 0);
    VocReader voc;
    while (!resourceateof()) {
        uint8_t b[4];
        if (readresource(b, 4) != 4 || b[0] == 0) break;
        if (!voc.block(b[0], le32(b) >> 8)) {
            std::free(voc.sound);
            return nullptr;
        }
    }
    if (voc.length == 0 || voc.rate == 0) {
        std::free(voc.sound);
        return refusesound(voc.length == 0 ? "no samples" : "no sample rate before the samples");
    }
    finishsound(voc.sound, int32_t(voc.length), voc.rate, SOUND_NOLOOP);
    return voc.sound;
}

}  // namespace

SoundData* loadvocfile(const char* name) {
    soundrefusal.clear();
    if (!openresource(name)) return refusesound(resourceerror());
    SoundData* sound = readvoc();
    closeresource();
    return sound;
}
