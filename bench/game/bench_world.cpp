// The world generators on one thread and on every core, and the whole start-up generation
// on two threads (the goal: under a second). Compare a generator's threaded time with its
// single-threaded time of the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "game/random.h"
#include "game/startup.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

namespace {

void prepare(benchmark::State& state) {
    cpucount = static_cast<int>(state.range(0));
    randstate = 1;
    initnoise();
}

void BM_Gate(benchmark::State& state, int g) {
    prepare(state);
    for (auto _ : state) {
        generategate(g);
        benchmark::DoNotOptimize(gatetexture[g][512][512]);
    }
}

void BM_Duct(benchmark::State& state) {
    prepare(state);
    for (auto _ : state) {
        generateduct();
        benchmark::DoNotOptimize(ducttexture[512][512]);
    }
}

void BM_DeriveLoadedDuct(benchmark::State& state) {
    prepare(state);
    for (auto _ : state) {
        deriveductmaps();
        benchmark::DoNotOptimize(ductradius[512][512]);
    }
}

// Everything start-up generates, from the first draw of the random sequence.
void BM_WholeGeneration(benchmark::State& state) {
    cpucount = static_cast<int>(state.range(0));
    for (auto _ : state) {
        randstate = 1;
        initnoise();
        generategate(0);
        generategate(1);
        generateduct();
        buildlookuptables();
        benchmark::DoNotOptimize(ducttexture[512][512]);
    }
}

// Writing the three cache pictures of a first start-up, for comparison with generating them.
void BM_WritePictures(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "skorrel-bench-world";
    std::filesystem::create_directories(dir);
    const std::string gate = (dir / "gate00.png").string(), duct = (dir / DUCTPICTURENAME).string();
    for (auto _ : state) {
        writegatepicture(0, gate.c_str());
        writegatepicture(1, gate.c_str());
        writeductpicture(duct.c_str());
    }
    std::filesystem::remove_all(dir);
}

void threadcounts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(processorcount())->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Gate, stripes, 0)->Apply(threadcounts);
BENCHMARK_CAPTURE(BM_Gate, blocks, 1)->Apply(threadcounts);
BENCHMARK(BM_Duct)->Apply(threadcounts);
BENCHMARK(BM_DeriveLoadedDuct)->Apply(threadcounts);
BENCHMARK(BM_WritePictures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeGeneration)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
