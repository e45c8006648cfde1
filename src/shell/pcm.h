// The PCM formats of the sound streams: 1 or 2 interleaved channels of unsigned 8-bit or
// signed 16-bit little-endian samples. The stream table, the memory rings, the backends'
// devices and the mixer take the frame size and the silence byte from here.
#pragma once

#include <cstdint>

// Whether the rules below cover the format: 1 or 2 channels of 1 or 2 bytes.
constexpr bool pcmformatcovered(int channels, int bytespersample) {
    return channels >= 1 && channels <= 2 && bytespersample >= 1 && bytespersample <= 2;
}

// Bytes per frame: one sample of each channel.
constexpr int pcmframebytes(int channels, int bytespersample) {
    return channels * bytespersample;
}

// log2 of the frame size of a covered format, so that byte and frame counts convert by a
// shift. Both factors are 1 or 2, so the frame is 1, 2 or 4 bytes and its log2 is the sum
// of theirs: (channels - 1) + (bytespersample - 1).
constexpr int pcmframeshift(int channels, int bytespersample) {
    return channels + bytespersample - 2;
}

// The byte that fills a buffer with silence. 8-bit samples are unsigned, with their zero
// level at 0x80; 16-bit (and the decoders' 32-bit) samples are signed, so silence is 0 in
// every byte. (bytespersample - 2) & 0x80 gives 0x80 for 1 byte and 0 for 2 or 4.
constexpr uint8_t pcmsilence(int bytespersample) {
    return static_cast<uint8_t>((bytespersample - 2) & 0x80);
}
