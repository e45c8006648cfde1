// The status lines as the frame step prints them, each against storing the same number of
// pixels with plain word stores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/state.h"
#include "game/text/text.h"

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;
constexpr uint32_t BACKGROUND = 0xFF000000;

struct BenchFrame {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(WIDTH * HEIGHT, BACKGROUND);
    BenchFrame() { frametarget = {pixels.data(), WIDTH * 4, WIDTH, HEIGHT}; }
    long filled() const {
        return std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != BACKGROUND; });
    }
};

void printhealth() {
    printscaled((WIDTH - 192) >> 1, HEIGHT - 24, 16, 24, 0xFFFFFF, "Health: %.f%%", 100.0);
}

#define TIMINGLINE "%d.%02dms %.2ffps", 16, 67, 60.0

void printtiming() {
    printfixed(0, 0, 0xFFFFFF, 0, TIMINGLINE);
}

void BM_PrintScaledHealth(benchmark::State& state) {
    BenchFrame frame;
    for (auto _ : state) {
        printhealth();
        benchmark::ClobberMemory();
    }
}

// Stores as many words as printscaled fills for the health line.
void BM_StoreHealthPixels(benchmark::State& state) {
    BenchFrame frame;
    printhealth();
    const long count = frame.filled();
    for (auto _ : state) {
        std::fill_n(frame.pixels.data(), count, 0xFFFFFF);
        benchmark::ClobberMemory();
    }
}

void BM_PrintFixedTiming(benchmark::State& state) {
    BenchFrame frame;
    for (auto _ : state) {
        printtiming();
        benchmark::ClobberMemory();
    }
}

// Stores every pixel of the timing line's cells, which printfixed writes as foreground
// or background.
void BM_StoreTimingPixels(benchmark::State& state) {
    BenchFrame frame;
    char text[64];
    const int cells = 6 * std::snprintf(text, sizeof text, TIMINGLINE);
    for (auto _ : state) {
        for (int y = 0; y < 8; y++)
            std::fill_n(frame.pixels.data() + y * WIDTH, cells, 0);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_PrintScaledHealth);
BENCHMARK(BM_StoreHealthPixels);
BENCHMARK(BM_PrintFixedTiming);
BENCHMARK(BM_StoreTimingPixels);
