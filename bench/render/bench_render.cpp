// FAST and CAST frames beside the floor: writing the same colour and depth bytes with memset,
// on the same threads, measured in the same run. "x_floor" is the frame time over the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "game/render/render.h"
#include "game/state.h"
#include "game/world/world.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

namespace {

// The generated world, built once (its generators spread over the worker pool).
void buildworld() {
    static bool built = false;
    if (built) return;
    built = true;
    fogcolour = 0;
    buildlookuptables();
    cpucount = int(std::thread::hardware_concurrency());
    initnoise();
    generategate(0);
    generategate(1);
    generateduct();
    cpufeatures = 1u << 25;
}

struct Screen {
    std::vector<uint32_t> pixels;
    Screen(int width, int height) : pixels(size_t(width) * height) {
        frametarget = {pixels.data(), width * 4, width, height};
        screencentrex = width * 0.5f;
        screencentrey = height * 0.5f;
        zoom = screencentrex;
        sizedepthbuffer();
    }
};

void floorrow(int y) {
    char* row = static_cast<char*>(frametarget.base) + intptr_t(y) * frametarget.pitch;
    std::memset(row, 0x40, size_t(frametarget.width) * 4);
    std::memset(row + depthoffset, 0x01, size_t(frametarget.width) * 4);
}

// Seconds per frame of the memset floor on cpucount threads.
double floortime() {
    const int reps = 50;
    parallelrun(floorrow, 0, frametarget.height, cpucount);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++) parallelrun(floorrow, 0, frametarget.height, cpucount);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
}

int threadsof(const benchmark::State& state) {
    return state.range(2) ? int(state.range(2)) : int(std::thread::hardware_concurrency());
}

// Runs the frames, timed here as well so that the ratio to the floor can be a counter.
template <typename Frame>
void measure(benchmark::State& state, double floor, Frame frame) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perframe = seconds / double(state.iterations());
    state.counters["fps"] = 1 / perframe;
    state.counters["floor_ms"] = floor * 1000;
    state.counters["x_floor"] = perframe / floor;
}

// A FAST scene: the camera on the axis, unrolled, 100 units into the duct.
void fastscene() {
    camerapos = {0, 0, 100};
    cameraright = {1, 0, 0};
}

void BM_Fast(benchmark::State& state) {
    buildworld();
    Screen screen(int(state.range(0)), int(state.range(1)));
    cpucount = threadsof(state);
    const double floor = floortime();
    fastscene();
    measure(state, floor, [] {
        camerapos.z += 8.5f;  // flying: new slices and a gate drawing nearer every frame
        renderfast();
    });
}

// The two halves of one FAST frame on their own, repeated over the same frame: building the
// polar columns, and copying them out into the screen rows.
void fasthalf(benchmark::State& state, void (*job)(int), int count) {
    buildworld();
    Screen screen(int(state.range(0)), int(state.range(1)));
    cpucount = threadsof(state);
    const double floor = floortime();
    fastscene();
    renderfast();
    measure(state, floor, [&] { parallelrun(job, 0, count < 0 ? frametarget.height : count, cpucount); });
}

void BM_FastColumns(benchmark::State& state) {
    fasthalf(state, fastcolumn, 1024);
}

void BM_FastRows(benchmark::State& state) {
    fasthalf(state, fastrow, -1);
}

void BM_Cast(benchmark::State& state) {
    buildworld();
    Screen screen(int(state.range(0)), int(state.range(1)));
    cpucount = threadsof(state);
    const double floor = floortime();
    // Off the axis, turned a little away from it.
    camerapos = {40, -25, 100};
    const float yaw = 0.25f;
    cameraright = {std::cos(yaw), 0, -std::sin(yaw)};
    cameradown = {0, 1, 0};
    cameraforward = {std::sin(yaw), 0, std::cos(yaw)};
    measure(state, floor, [] {
        camerapos.z += 8.5f;
        rendercast();
    });
}

void sizes(benchmark::internal::Benchmark* b, std::initializer_list<int> threads) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1920, 1080}})
        for (int t : threads) b->Args({w, h, t});
    b->ArgNames({"w", "h", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

// threads = 0 means every processor.
BENCHMARK(BM_Fast)->Apply([](auto* b) { sizes(b, {1, 2, 4, 0}); });
BENCHMARK(BM_FastColumns)->Apply([](auto* b) { sizes(b, {1, 2, 4, 0}); });
BENCHMARK(BM_FastRows)->Apply([](auto* b) { sizes(b, {1, 2, 4, 0}); });
// CAST runs on the game thread alone, whatever the thread count; its floor does not.
BENCHMARK(BM_Cast)->Apply([](auto* b) { sizes(b, {1, 2, 4, 0}); });
