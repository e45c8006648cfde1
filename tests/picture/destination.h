// A decoding destination for the picture tests, with a guard band that shows any write
// outside it.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"

// The fill of a destination whose pixels must stay as they were.
constexpr uint32_t untouched = 0x12345678;

// A destination with a guard band of canary pixels all around, so that a write outside
// the destination proper is seen.
struct GuardedDestination {
    static constexpr int guard = 16;
    static constexpr uint32_t canary = 0xDEADBEEF;
    int width, height, stride;
    std::vector<uint32_t> memory;

    GuardedDestination(int w, int h, uint32_t fill = 0)
        : width(w), height(h), stride(w + 2 * guard), memory(size_t(stride) * (h + 2 * guard), canary) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) at(x, y) = fill;
    }
    uint32_t& at(int x, int y) { return memory[size_t(y + guard) * stride + x + guard]; }
    void* base() { return &at(0, 0); }
    int pitch() const { return stride * 4; }
    int decode(const std::vector<uint8_t>& file, int x, int y) {
        return decodepicture(file.data(), static_cast<int>(file.size()), base(), pitch(), width, height, x, y);
    }
    bool guardintact() {
        for (int y = -guard; y < height + guard; y++)
            for (int x = -guard; x < width + guard; x++) {
                const bool inside = x >= 0 && x < width && y >= 0 && y < height;
                if (!inside && at(x, y) != canary) return false;
            }
        return true;
    }
};
