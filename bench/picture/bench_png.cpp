// PNG decoding against libpng in the same run: the three cache pictures the game writes,
// a large compressed RGBA picture and a palette picture, each on its own and alternating
// with libpng; and the whole cached start-up beside libpng's decode of its three pictures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../tests/picture/pngfixtures.h"
#include "paired.h"
#include "game/random.h"
#include "game/startup.h"
#include "picture/picture.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

// The three cache pictures of a first start-up, made once in a folder of their own that
// goes when the run ends.
const fs::path& cachefolder() {
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("skorrel-bench-png-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        randstate = 1;
        std::string exe = "exe";
        char* argv[] = {exe.data(), nullptr};
        gamestartup(1, argv);
        finishcachepictures();
        fs::current_path(previous);
        return dir;
    }();
    // Registered once the folder exists, so that it runs before the path is destroyed.
    static const int removed = std::atexit([] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
    (void)removed;
    return folder;
}

std::vector<uint32_t> noisy(int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    uint32_t state = 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            state = state * 1664525u + 1013904223u;
            // Smooth gradients with a little noise: compresses like a real texture.
            pixels[size_t(y) * w + x] = 0xFF000000u | ((x + (state >> 29)) & 0xFF) << 16 |
                                        ((y * 3 + (state >> 30)) & 0xFF) << 8 | ((x ^ y) & 0xFF);
        }
    return pixels;
}

const std::vector<uint8_t>& picture(const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> files;
    auto found = files.find(name);
    if (found != files.end()) return found->second;
    std::vector<uint8_t> data;
    if (name == "rgba2048") {
        data = referenceencode(2048, 2048, noisy(2048, 2048), PngKind::rgba);
    } else if (name == "palette2048") {
        data = referenceencode(2048, 2048, noisy(2048, 2048), PngKind::palette);
    } else {
        data = readfile((cachefolder() / name).string());
    }
    return files[name] = std::move(data);
}

void ours(benchmark::State& state, const std::string& name) {
    const std::vector<uint8_t>& file = picture(name);
    int w = 0, h = 0;
    picturesize(file.data(), static_cast<int>(file.size()), &w, &h);
    std::vector<uint32_t> dest(size_t(w) * h);
    for (auto _ : state) {
        if (decodepicture(file.data(), static_cast<int>(file.size()), dest.data(), w * 4, w, h, 0, 0) < 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

void libpng(benchmark::State& state, const std::string& name) {
    const std::vector<uint8_t>& file = picture(name);
    Picture out;
    for (auto _ : state) {
        if (!referencedecode(file, &out)) state.SkipWithError("libpng refused");
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * out.width * out.height * 4);
}

// Ours and libpng alternating on the same file in memory. Goal: within 1.2 x libpng.
void pair(benchmark::State& state, const std::string& name) {
    const std::vector<uint8_t>& file = picture(name);
    int w = 0, h = 0;
    picturesize(file.data(), static_cast<int>(file.size()), &w, &h);
    std::vector<uint32_t> dest(size_t(w) * h);
    Picture out;
    paired::run(
        state, "libpng",
        [&] {
            if (decodepicture(file.data(), static_cast<int>(file.size()), dest.data(), w * 4, w, h, 0, 0) < 0)
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(dest.data());
        },
        [&] {
            if (!referencedecode(file, &out)) state.SkipWithError("libpng refused");
            benchmark::DoNotOptimize(out.pixels.data());
        },
        {.ratio = 1.2});
}

// A whole file read at once, as the game's file reads do.
std::vector<uint8_t> readwhole(const char* name) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(name, "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(size_t(std::max(0L, std::ftell(f))));
        std::fseek(f, 0, SEEK_SET);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// The whole start-up from the three cache pictures, against libpng reading and decoding the
// same three files.
void cachedstartup(benchmark::State& state) {
    const fs::path previous = fs::current_path();
    fs::current_path(cachefolder());
    std::string exe = "exe";
    char* argv[] = {exe.data(), nullptr};
    Picture out;
    paired::run(
        state, "libpng, the 3 pictures",
        [&] {
            randstate = 1;
            gamestartup(1, argv);
        },
        [&] {
            for (const char* name : {"gate00.png", "gate01.png", "cyltex.png"})
                if (!referencedecode(readwhole(name), &out)) state.SkipWithError("libpng refused");
            benchmark::DoNotOptimize(out.pixels.data());
        });
    fs::current_path(previous);
}

}  // namespace

#define PICTURE_PAIR(label, file)                                                   \
    BENCHMARK_CAPTURE(ours, label, std::string(file))->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(libpng, label, std::string(file))->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(pair, label, std::string(file))->Unit(benchmark::kMillisecond)->UseRealTime();

PICTURE_PAIR(gate00, "gate00.png")
PICTURE_PAIR(gate01, "gate01.png")
PICTURE_PAIR(cyltex, "cyltex.png")
PICTURE_PAIR(rgba2048, "rgba2048")
PICTURE_PAIR(palette2048, "palette2048")
BENCHMARK(cachedstartup)->Unit(benchmark::kMillisecond)->UseRealTime();
