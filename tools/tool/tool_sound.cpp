// skorrel-tool sound FILE OUT.wav: decodes a sound as the sound cache does (16-bit mono)
// and writes it as a WAVE file at its own rate.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/audio.h"

namespace {

// Builds the complete WAVE file in memory, header first and then samples, and writes it in one go.
// put appends the low n bytes of v, lowest first, as the format requires: put(out, 0x1234, 2) adds
// 34 then 12.
void put(std::vector<uint8_t>& out, uint32_t v, int n) {
    for (int i = 0; i < n; i++) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

int tool_sound(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: skorrel-tool sound FILE OUT.wav\n");
        return 2;
    }
    const SoundData* sound = loadsound(argv[1]);
    if (!sound) {
        std::fprintf(stderr, "skorrel-tool sound: cannot decode %s: %s\n", argv[1], sounderror());
        return 1;
    }
    uint32_t rate = uint32_t(sound->rate1024 / 1024);
    uint32_t bytes = uint32_t(sound->length) * 2;
    std::vector<uint8_t> wav{'R', 'I', 'F', 'F'};
    // The 36 counts what follows this field before the samples: 4 for WAVE, 24 for the fmt chunk
    // and 8 for the data header. With 1000 samples, bytes is 2000 and this field 2036.
    put(wav, 36 + bytes, 4);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) wav.push_back(uint8_t(c));
    put(wav, 16, 4);
    put(wav, 1, 2);  // PCM
    put(wav, 1, 2);  // mono
    put(wav, rate, 4);
    put(wav, rate * 2, 4);
    put(wav, 2, 2);
    put(wav, 16, 2);
    for (char c : {'d', 'a', 't', 'a'}) wav.push_back(uint8_t(c));
    put(wav, bytes, 4);
    for (int32_t i = 0; i < sound->length; i++) put(wav, uint16_t(soundsamples(sound)[i]), 2);
    // The samples are copied by now; sound is not used past this point.
    freeallsounds();

    std::FILE* out = std::fopen(argv[2], "wb");
    bool written = out && std::fwrite(wav.data(), 1, wav.size(), out) == wav.size();
    // Buffered data may reach the disk only at fclose, so its failure counts too.
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "skorrel-tool sound: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
