// BRUTE, SPLAT and NEW frames beside FAST's and beside the floor (writing the frame's colour
// and depth bytes with memset), all five in every round, in turn, so that the machine's load
// falls on all alike. Each ratio is taken per round; the counters are their median and
// quartiles over the rounds. FAST and the floor use the benchmark's thread count; the other
// three modes run on the game thread alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "benchworld.h"
#include "game/render/internals.h"
#include "game/render/render.h"
#include "game/state.h"
#include "game/world/world.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

namespace {

void floorrow(int y) {
    char* row = static_cast<char*>(frametarget.base) + intptr_t(y) * frametarget.pitch;
    std::memset(row, 0x40, size_t(frametarget.width) * 4);
    std::memset(row + depthoffset, 0x01, size_t(frametarget.width) * 4);
}

double floorframe() {
    parallelrun(floorrow, 0, frametarget.height, cpucount);
    return 0;
}

// The camera for each mode, 'z' units into the duct: on the axis for FAST and NEW's row
// scan, off the axis and turned a little for BRUTE, SPLAT and NEW's depth test.
void axispose(float z) {
    camerapos = {0, 0, z};
    cameraright = {1, 0, 0};
    cameradown = {0, 1, 0};
    cameraforward = {0, 0, 1};
}

void freepose(float z) {
    camerapos = {40, -25, z};
    const float yaw = 0.25f;
    cameraright = {std::cos(yaw), 0, -std::sin(yaw)};
    cameradown = {0, 1, 0};
    cameraforward = {std::sin(yaw), 0, std::cos(yaw)};
}

struct Mode {
    const char* name;
    void (*pose)(float z);
    void (*render)();
};

const Mode modes[] = {
    {"floor", axispose, [] { floorframe(); }},
    {"fast", axispose, renderfast},
    {"brute", freepose, renderbrute},
    {"splat", freepose, rendersplat},
    {"newrows", axispose, rendernew},
    {"newdepth", freepose, rendernew},
};
constexpr int MODES = sizeof modes / sizeof modes[0];

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const size_t low = size_t(at);
    const size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - double(low));
}

void BM_Alternatives(benchmark::State& state) {
    buildworld();
    const int width = int(state.range(0)), height = int(state.range(1));
    std::vector<uint32_t> pixels(size_t(width) * height);
    frametarget = {pixels.data(), width * 4, width, height};
    screencentrex = width * 0.5f;
    screencentrey = height * 0.5f;
    zoom = screencentrex;
    fullscreenflag = 0;
    sizedepthbuffer();
    cpucount = state.range(2) ? int(state.range(2)) : usableprocessors();
    for (const Mode& mode : modes) {  // each mode's tables built before the rounds
        mode.pose(100);
        mode.render();
    }
    std::vector<double> seconds[MODES];
    float z = 100;
    for (auto _ : state) {
        z += 8.5f;  // flying: new slices every round
        for (int m = 0; m < MODES; m++) {
            modes[m].pose(z);
            const auto start = std::chrono::steady_clock::now();
            modes[m].render();
            seconds[m].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["floor_ms"] = quantile(seconds[0], 0.5) * 1000;
    state.counters["fast_ms"] = quantile(seconds[1], 0.5) * 1000;
    for (int m = 2; m < MODES; m++) {
        std::vector<double> overfast, overfloor;
        for (size_t i = 0; i < seconds[m].size(); i++) {
            overfast.push_back(seconds[m][i] / seconds[1][i]);
            overfloor.push_back(seconds[m][i] / seconds[0][i]);
        }
        const std::string name = modes[m].name;
        state.counters[name + "_ms"] = quantile(seconds[m], 0.5) * 1000;
        state.counters[name + "_xfast"] = quantile(overfast, 0.5);
        state.counters[name + "_xfast_q1"] = quantile(overfast, 0.25);
        state.counters[name + "_xfast_q3"] = quantile(overfast, 0.75);
        state.counters[name + "_xfloor"] = quantile(overfloor, 0.5);
    }
}

}  // namespace

// threads = 0 means every processor.
BENCHMARK(BM_Alternatives)
    ->Apply([](auto* b) {
        for (auto [w, h] : {std::pair{800, 600}, std::pair{1920, 1080}})
            for (int t : {1, 0}) b->Args({w, h, t});
        b->ArgNames({"w", "h", "threads"})->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);
    });
