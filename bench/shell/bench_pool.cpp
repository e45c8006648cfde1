// parallelrun's cost per call for 1024 trivial indices, against the plain loop that calls
// the same body on one thread. Each threaded figure carries its ratio to the plain loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "shell/shell.h"

namespace {

constexpr int INDICES = 1024;
int32_t sink[INDICES];

void trivial(int i) {
    sink[i] += i;
}

// A function pointer the compiler cannot see through, as parallelrun calls it.
void (*volatile body)(int) = trivial;

double plainloopseconds() {
    static double seconds = [] {
        constexpr int rounds = 20000;
        for (int r = 0; r < rounds; r++) {  // warm-up
            for (int i = 0; i < INDICES; i++) body(i);
        }
        auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; r++) {
            void (*fn)(int) = body;
            for (int i = 0; i < INDICES; i++) fn(i);
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    }();
    return seconds;
}

void PlainLoop(benchmark::State& state) {
    for (auto _ : state) {
        void (*fn)(int) = body;
        for (int i = 0; i < INDICES; i++) fn(i);
        benchmark::ClobberMemory();
    }
}

void ParallelRun(benchmark::State& state) {
    int nthreads = static_cast<int>(state.range(0));
    parallelrun(body, 0, INDICES, nthreads);  // workers are created on first need
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        parallelrun(body, 0, INDICES, nthreads);
        benchmark::ClobberMemory();
    }
    double percall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    state.counters["vs_plain_loop"] = percall / plainloopseconds();
    state.counters["threads"] = nthreads;
}

int allcores() {
    return usableprocessors();
}

BENCHMARK(PlainLoop);
BENCHMARK(ParallelRun)->Arg(2)->Arg(4)->Arg(allcores())->UseRealTime();

}  // namespace
