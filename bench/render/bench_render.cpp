// FAST and CAST frames beside the floor: writing the same colour and depth bytes with memset,
// on the same threads, frame and floor alternating (paired.h). The ratio is the frame time
// over the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "paired.h"
#include "benchworld.h"
#include "game/render/internals.h"
#include "game/render/render.h"
#include "game/state.h"
#include "game/world/world.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

namespace {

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

// The memset floor of one frame, on as many threads as the frame it is compared with.
int floorthreads;
void floorframe() {
    parallelrun(floorrow, 0, frametarget.height, floorthreads);
}

int threadsof(const benchmark::State& state) {
    return state.range(2) ? int(state.range(2)) : usableprocessors();
}

// The goals: FAST at 1920 x 1080 within 3 x the floor on all processors and above 200 fps on
// 2; CAST at 800 x 600 above 60 fps on one and 120 on 2, at 1920 x 1080 above 60 on 4.
paired::Goal goalof(const benchmark::State& state, bool cast) {
    const bool large = state.range(0) == 1920;
    switch (state.range(2)) {
    case 0: return cast ? paired::Goal{} : large ? paired::Goal{.ratio = 3} : paired::Goal{};
    case 1: return cast && !large ? paired::Goal{.fps = 60} : paired::Goal{};
    case 2: return cast ? large ? paired::Goal{} : paired::Goal{.fps = 120} : large ? paired::Goal{.fps = 200} : paired::Goal{};
    case 4: return cast && large ? paired::Goal{.fps = 60} : paired::Goal{};
    default: return {};
    }
}

// Frames alternating with the floor on the given threads, timed frame by frame.
template <typename Frame>
void measure(benchmark::State& state, Frame frame, paired::Goal goal = {}, int threads = cpucount) {
    floorthreads = threads;
    frame();
    floorframe();
    paired::run(state, "memset floor", frame, floorframe, goal);
    state.counters["fps"] = 1000 / state.counters["ours_ms"];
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
    fastscene();
    measure(
        state,
        [] {
            camerapos.z += 8.5f;  // flying: new slices and a gate drawing nearer every frame
            renderfast();
        },
        goalof(state, false));
}

// The two halves of one FAST frame on their own, repeated over the same frame: building the
// polar columns, and copying them out into the screen rows.
void fasthalf(benchmark::State& state, void (*job)(int), int count) {
    buildworld();
    Screen screen(int(state.range(0)), int(state.range(1)));
    cpucount = threadsof(state);
    fastscene();
    renderfast();
    measure(state, [&] { parallelrun(job, 0, count < 0 ? frametarget.height : count, cpucount); });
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
    // Off the axis, turned a little away from it.
    camerapos = {40, -25, 100};
    const float yaw = 0.25f;
    cameraright = {std::cos(yaw), 0, -std::sin(yaw)};
    cameradown = {0, 1, 0};
    cameraforward = {std::sin(yaw), 0, std::cos(yaw)};
    measure(
        state,
        [] {
            camerapos.z += 8.5f;
            rendercast();
        },
        goalof(state, true));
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
BENCHMARK(BM_Cast)->Apply([](auto* b) { sizes(b, {1, 2, 4, 0}); });
