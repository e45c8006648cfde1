// The world generators on one thread and on every core, the whole start-up generation on
// two threads (the goal: under a second), and a first start-up from an empty cache. Compare a generator's threaded time with its
// single-threaded time of the same run.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "paired.h"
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

// Everything start-up generates, from the first draw of the random sequence. Goal: under a
// second on 2 threads.
void BM_WholeGeneration(benchmark::State& state) {
    cpucount = static_cast<int>(state.range(0));
    paired::alone(
        state,
        [] {
            randstate = 1;
            initnoise();
            generategate(0);
            generategate(1);
            generateduct();
            buildlookuptables();
            benchmark::DoNotOptimize(ducttexture[512][512]);
        },
        {.ms = state.range(0) == 2 ? 1000.0 : 0.0});
}

// A first start-up on 2 processors: gamestartup in a folder without cache pictures, with the
// calling thread narrowed to two of its processors so that the game counts 2. The pictures
// are written beside the game after it; each repetition waits for them, untimed. Goal:
// under half a second.
void BM_FirstStart(benchmark::State& state) {
    cpu_set_t all, two;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&two);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; c++)
        if (CPU_ISSET(c, &all)) CPU_SET(c, &two), n++;
    sched_setaffinity(0, sizeof two, &two);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "skorrel-bench-firststart";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::string exe = "exe";
    char* argv[] = {exe.data(), nullptr};
    std::vector<double> times;
    for (auto _ : state) {
        for (const char* name : {"gate00.png", "gate01.png", DUCTPICTURENAME}) std::filesystem::remove(name);
        randstate = 1;
        const auto start = std::chrono::steady_clock::now();
        gamestartup(1, argv);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        finishcachepictures();
    }
    paired::report(state, times, {.ms = 500});
    state.counters["threads"] = cpucount;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    sched_setaffinity(0, sizeof all, &all);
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
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
