// A small FLAC encoder for the game's own sounds: fixed blocks of 4096 frames, independent
// channels, and per subframe the best of CONSTANT, VERBATIM and the five FIXED predictors
// with partitioned Rice residuals.
#pragma once

#include <cstdint>
#include <vector>

// Encodes frames x channels interleaved samples of bits (4..24) per sample at rate.
std::vector<uint8_t> flacencode(const std::vector<int32_t>& samples, int channels, int bits, int rate);
