// The sprite renderer drawing the bird from behind at projected wingspans of 8 to 400
// pixels: voxels walked and pixels written per microsecond, and the pixel rate against a
// plain depth-tested fill of the same number of pixels measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <climits>
#include <vector>

#include "assets.h"
#include "voxel/voxel.h"

namespace {

constexpr int WIDTH = 1024, HEIGHT = 768;
constexpr float ZOOM = 512;
constexpr double DEPTH = 304;

struct Scene {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(WIDTH) * HEIGHT, 0);
    std::vector<int32_t> depth = std::vector<int32_t>(pixels.size(), INT32_MAX);
    VoxelModel* bird = nullptr;

    Scene() {
        std::vector<AssetMember> members;
        assetmodels(members);
        for (const AssetMember& m : members) {
            if (m.name == "bird.vsm") bird = voxelmodelfrombytes(m.data.data(), m.data.size());
        }
        double camera[3] = {0, 0, 0}, right[3] = {1, 0, 0}, down[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
        intptr_t offset = reinterpret_cast<intptr_t>(depth.data()) - reinterpret_cast<intptr_t>(pixels.data());
        setvoxelviewd({pixels.data(), WIDTH * 4, WIDTH, HEIGHT}, offset, camera, right, down, forward, WIDTH / 2,
                      HEIGHT / 2, ZOOM);
    }

    void cleardepth(int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; y++) std::fill_n(depth.begin() + long(y) * WIDTH + x0, x1 - x0, INT32_MAX);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// The bird as the player is drawn, scaled so that its 32 voxels of wingspan cover `span`
// pixels.
void drawbird(Scene& s, double span) {
    double size = span * DEPTH / (s.bird->sizex * ZOOM);
    drawvoxelmodel(s.bird, 0, 0, DEPTH, size, 0, 0, 0, size, 0, 0, 0, -size, 0x808080, 48.0);
}

// Pixels per microsecond of a plain loop writing colour and depth wherever the depth test
// passes, over a square of about `pixels` pixels.
double referencefillrate(Scene& s, int64_t pixels) {
    int side = std::max(1, std::min(HEIGHT, int(std::sqrt(double(pixels)))));
    int64_t done = 0;
    auto start = std::chrono::steady_clock::now();
    for (int32_t z = 1 << 30; done < 50'000'000; z--) {
        for (int y = 0; y < side; y++) {
            uint32_t* p = s.pixels.data() + size_t(y) * WIDTH;
            int32_t* d = s.depth.data() + size_t(y) * WIDTH;
            for (int x = 0; x < side; x++) {
                if (z < d[x]) {
                    d[x] = z;
                    p[x] = 0x00808080;
                }
            }
        }
        benchmark::ClobberMemory();
        done += int64_t(side) * side;
    }
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    s.cleardepth(0, 0, side, side);
    return double(done) / us;
}

void BM_DrawBird(benchmark::State& state) {
    Scene& s = scene();
    double span = double(state.range(0));
    // One untimed draw finds the sprite's box, which every iteration clears again.
    voxelstats = {};
    drawbird(s, span);
    int x0 = WIDTH, y0 = HEIGHT, x1 = 0, y1 = 0;
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            if (s.depth[size_t(y) * WIDTH + size_t(x)] == INT32_MAX) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    }
    s.cleardepth(0, 0, WIDTH, HEIGHT);
    int level = voxelstats.level;
    voxelstats = {};
    // Only the draw is timed; clearing the sprite's box between draws is not.
    double us = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        drawbird(s, span);
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        us += elapsed * 1e6;
        s.cleardepth(x0, y0, x1, y1);
    }
    double iterations = double(state.iterations());
    double pixelsperdraw = double(voxelstats.pixels) / iterations;
    double pixelrate = double(voxelstats.pixels) / us;
    state.counters["level"] = level;
    state.counters["voxels"] = double(voxelstats.voxels) / iterations;
    state.counters["pixels"] = pixelsperdraw;
    state.counters["voxels_per_us"] = double(voxelstats.voxels) / us;
    state.counters["pixels_per_us"] = pixelrate;
    // Against a plain depth-tested loop writing as many pixels.
    state.counters["vs_fill"] = pixelrate / referencefillrate(s, int64_t(pixelsperdraw));
}

BENCHMARK(BM_DrawBird)->UseManualTime()->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(400);

}  // namespace
