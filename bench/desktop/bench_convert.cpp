// Showing an 800 x 600 frame on displays of other depths: each conversion against a plain
// copy of the same frame (memcpy), the floor any conversion has to meet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/convert.h"
#include "shell/shell.h"

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;

struct Frames {
    std::vector<uint32_t> source;
    std::vector<uint8_t> destination;
    Frames() : source(size_t(WIDTH) * HEIGHT + 4), destination(size_t(WIDTH) * HEIGHT * 4) {
        uint32_t v = 12345;
        for (uint32_t& p : source) p = v = v * 1103515245u + 12345u;
    }
};

void BM_Memcpy(benchmark::State& state) {
    Frames f;
    for (auto _ : state) {
        std::memcpy(f.destination.data(), f.source.data(), size_t(WIDTH) * HEIGHT * 4);
        benchmark::DoNotOptimize(f.destination.data());
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_Memcpy);

void BM_Convert(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    Frames f;
    screenbits = 32;
    fullscreenflag = 1;
    makeconversionpalette();
    const int pitch = WIDTH * ((bits + 7) >> 3);
    for (auto _ : state) {
        convertpixels(f.source.data(), WIDTH * 4, WIDTH, HEIGHT, f.destination.data(), bits, pitch);
        benchmark::DoNotOptimize(f.destination.data());
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_Convert)->Arg(32)->Arg(24)->Arg(16)->Arg(15)->Arg(8);

}  // namespace
