// Whole frames of the game (the frame step as the shell calls it, FAST on every core) with
// the object table full, beside the same frame with the bird alone, alternating in one run.
// 255 objects ahead of the bird, all in view: creatures chasing and falling, shots and food.
// "x_alone" is the full frame's time over the bird-alone frame's, per round; its median and
// quartiles are given, with the median times of both frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "game/random.h"
#include "game/render/render.h"
#include "game/state.h"
#include "game/world/worldgen.h"
#include "resource/resource.h"
#include "shell/cpufeatures.h"
#include "shell/platform.h"
#include "shell/shell.h"
#include "voxel/voxel.h"

namespace {

constexpr double NEVER = 1e9;

// A backend with a frame in memory and nothing else.
std::vector<uint32_t> framememory;
int framewidth, frameheight;

int lockmemory(FrameTarget* frame) {
    *frame = {framememory.data(), framewidth * 4, framewidth, frameheight};
    return 1;
}

void nothing() {}

const ShellBackend memorybackend = {
    .name = "bench",
    .opendisplay = nullptr,
    .closedisplay = nullptr,
    .lockframe = lockmemory,
    .unlockframe = nothing,
    .showframe = nothing,
    .opensound = nullptr,
    .closesound = nullptr,
    .createring = nullptr,
    .destroyring = nullptr,
    .lockring = nullptr,
    .unlockring = nullptr,
    .playring = nullptr,
    .ringposition = nullptr,
    .openinput = nullptr,
    .closeinput = nullptr,
    .readinput = nullptr,
    .pumpevents = nothing,
    .waitevents = nothing,
};

// The generated world and the archive's models, once.
void preparegame() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    cpucount = usableprocessors();
    cpufeatures = detectcpufeatures();
    initnoise();
    generategate(0);
    generategate(1);
    generateduct();
    buildlookuptables();
    mountarchive(SKORREL_BUILD_DIR "/skorrel.zip");
    initvoxeldirections(cpufeatures);
    birdmodel = loadvoxelmodel("bird.vsm");
    rpgmodel = loadvoxelmodel("rpg.vsm");
    foodmodel = loadvoxelmodel("food.vsm");
    dotmodel = loadvoxelmodel("dot.vsm");
    setshellbackend(&memorybackend);
    usevirtualclock(0.016);
}

void startframe(int width, int height) {
    framewidth = screenwidth = width;
    frameheight = screenheight = height;
    framememory.assign(size_t(width) * height, 0);
    setgamestartvalues();
    camerapos = {0, 0, 100};
    speed = 0;  // the same scene every frame
    nextcreaturetime = nextfoodtime = NEVER;
    objects[0] = {};
    objectcount = 1;
    gameframe();  // the first frame starts the clock
}

// 255 objects ahead of the bird, inside the duct and out of the bird's reach: a third each of
// creatures (one in four already falling), shots and food, at random depths up to 1400 units.
std::vector<GameObject> fulltable() {
    std::vector<GameObject> table(objects, objects + 1);
    const GameObject& bird = objects[0];
    uint32_t seed = 12345;
    auto uniform = [&](double lo, double hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * double((seed >> 8) & 0xFFFF) / 65536.0;
    };
    for (int i = 1; i < MAXOBJECTS; i++) {
        const double ahead = uniform(60, 1400), spread = std::min(0.25 * ahead, 90.0);
        GameObject o{};
        o.pos = {float(bird.pos.x + uniform(-spread, spread)), float(bird.pos.y + uniform(-spread, spread)),
                 float(bird.pos.z + ahead)};
        switch (i % 3) {
        case 0:
            o.type = OBJ_CREATURE;
            o.vel = {0, 0, -256};
            o.right = {1, 0, 0};
            o.down = {0, 1, 0};
            o.forward = {0, 0, 1};
            o.life = i % 4 ? 100 : 0;
            break;
        case 1:
            o.type = OBJ_PROJECTILE;
            o.vel = {0, 0, 1024};
            o.right = {0.5f, 0, 0};
            o.down = {0, 0.5f, 0};
            o.forward = {0, 0, -0.5f};
            o.expiry = NEVER;
            break;
        default:
            o.type = OBJ_FOOD;
            o.vel = {-100, 80, 0};
            o.right = {0, 0.3f, 0};
            o.down = {0, 0, 0.3f};
            o.forward = {0.3f, 0, 0};
            o.expiry = NEVER;
            break;
        }
        table.push_back(o);
    }
    return table;
}

// Seconds per frame over `frames` frames of the given table, put back before each frame.
double frametime(const std::vector<GameObject>& table, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) {
        std::copy(table.begin(), table.end(), objects);
        objectcount = int(table.size());
        numplayingsounds = 0;
        advancevirtualclock();
        gameframe();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const size_t low = size_t(at);
    return v[low] + (v[std::min(low + 1, v.size() - 1)] - v[low]) * (at - double(low));
}

void BM_FullTableFrame(benchmark::State& state) {
    preparegame();
    startframe(int(state.range(0)), int(state.range(1)));
    const std::vector<GameObject> alone(objects, objects + 1), full = fulltable();
    frametime(full, 4);  // warm: models' mips and the caches
    voxelstats = {};
    frametime(full, 1);
    const VoxelDrawStats drawn = voxelstats;
    std::vector<double> alones, fulls, ratios;
    for (auto _ : state) {
        const double a = frametime(alone, 8), f = frametime(full, 8);
        alones.push_back(a);
        fulls.push_back(f);
        ratios.push_back(f / a);
        state.SetIterationTime(f);
    }
    state.counters["alone_ms"] = quantile(alones, 0.5) * 1000;
    state.counters["full_ms"] = quantile(fulls, 0.5) * 1000;
    state.counters["x_alone"] = quantile(ratios, 0.5);
    state.counters["x_alone_q1"] = quantile(ratios, 0.25);
    state.counters["x_alone_q3"] = quantile(ratios, 0.75);
    state.counters["voxels"] = double(drawn.voxels);  // walked in one full frame
    state.counters["pixels"] = double(drawn.pixels);  // written by its sprites
    objectcount = 1;
}

}  // namespace

BENCHMARK(BM_FullTableFrame)
    ->Args({800, 600})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
