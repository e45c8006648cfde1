// GIF and BMP decoding against references in the same run: giflib's DGifSlurp with its
// palette applied into the same 32-bit layout, and a plain loop over the 24-bit rows of
// a BMP. Each pair alternates ours and the reference round by round in one process and
// reports the median and quartiles of the per-round time ratio (ours / reference).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../../tests/picture/pngfixtures.h"
#include "picture/picture.h"

namespace {

const std::string hopper = std::string(SKORREL_TESTDATA) + "/pillow/hopper/hopper.png";

// A picture made by ImageMagick from the corpus's portrait, read back and removed.
std::vector<uint8_t> magickpicture(const std::string& options, const std::string& suffix) {
    const std::string path = "/tmp/skorrel-bench-formats-" + std::to_string(getpid()) + suffix;
    std::system(("convert '" + hopper + "' " + options + " '" + path + "' 2>/dev/null").c_str());
    std::vector<uint8_t> data = readfile(path);
    std::remove(path.c_str());
    return data;
}

const std::vector<uint8_t>& largegif() {
    static const std::vector<uint8_t> data = magickpicture("-resize 1024x1024!", ".gif");
    return data;
}
const std::vector<uint8_t>& largebmp() {
    static const std::vector<uint8_t> data = magickpicture("-resize 3000x3000! -type truecolor", ".bmp");
    return data;
}

struct Destination {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    explicit Destination(const std::vector<uint8_t>& file) {
        picturesize(file.data(), static_cast<int>(file.size()), &width, &height);
        height = std::abs(height);
        pixels.assign(size_t(width) * height, 0);
    }
};

bool ours(const std::vector<uint8_t>& file, Destination& d) {
    return decodepicture(file.data(), static_cast<int>(file.size()), d.pixels.data(), d.width * 4, d.width, d.height, 0,
                         0) == 0;
}

// giflib: the whole file slurped, then the first image through its colour map.
struct GifReader {
    const std::vector<uint8_t>* data;
    size_t offset;
};
int readgif(GifFileType* g, GifByteType* out, int n) {
    auto* r = static_cast<GifReader*>(g->UserData);
    const size_t k = std::min<size_t>(size_t(n), r->data->size() - r->offset);
    std::copy_n(r->data->data() + r->offset, k, out);
    r->offset += k;
    return static_cast<int>(k);
}
bool giflib(const std::vector<uint8_t>& file, Destination& d) {
    GifReader reader{&file, 0};
    int error = 0;
    GifFileType* g = DGifOpen(&reader, readgif, &error);
    if (!g) return false;
    bool ok = DGifSlurp(g) == GIF_OK && g->ImageCount > 0;
    if (ok) {
        const SavedImage& image = g->SavedImages[0];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : g->SColorMap;
        uint32_t table[256] = {};
        for (int i = 0; map && i < map->ColorCount && i < 256; i++) {
            const GifColorType& c = map->Colors[i];
            table[i] = 0xFF000000u | c.Red << 16 | c.Green << 8 | c.Blue;
        }
        const int w = std::min(image.ImageDesc.Width, d.width), h = std::min(image.ImageDesc.Height, d.height);
        for (int y = 0; y < h; y++) {
            const GifByteType* in = image.RasterBits + size_t(y) * image.ImageDesc.Width;
            uint32_t* out = d.pixels.data() + size_t(y) * d.width;
            for (int x = 0; x < w; x++) out[x] = table[in[x]];
        }
    }
    DGifCloseFile(g, &error);
    return ok;
}

// The plain reference for a bottom-up 24-bit BMP.
bool plainbmp(const std::vector<uint8_t>& file, Destination& d) {
    const auto le32 = [&](size_t at) {
        return uint32_t{file[at]} | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t{file[at + 3]} << 24;
    };
    const size_t offset = le32(10), rowbytes = (size_t(d.width) * 3 + 3) / 4 * 4;
    if (file[28] != 24 || offset + rowbytes * d.height > file.size()) return false;
    for (int y = 0; y < d.height; y++) {
        const uint8_t* in = file.data() + offset + rowbytes * (d.height - 1 - y);
        uint32_t* out = d.pixels.data() + size_t(y) * d.width;
        for (int x = 0; x < d.width; x++, in += 3) out[x] = 0xFF000000u | in[2] << 16 | in[1] << 8 | in[0];
    }
    return true;
}

using Decoder = bool (*)(const std::vector<uint8_t>&, Destination&);

double seconds(Decoder decode, const std::vector<uint8_t>& file, Destination& d, bool* ok) {
    const auto start = std::chrono::steady_clock::now();
    *ok = decode(file, d) && *ok;
    benchmark::DoNotOptimize(d.pixels.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One benchmark iteration is one round: ours, then the reference (the order swaps every
// round). The counters are the ratio's quartiles over the rounds and both medians.
void paired(benchmark::State& state, const std::vector<uint8_t>& (*fixture)(), Decoder reference) {
    const std::vector<uint8_t>& file = fixture();
    Destination a(file), b(file);
    if (file.empty() || a.width == 0) {
        state.SkipWithError("no fixture (ImageMagick missing?)");
        return;
    }
    std::vector<double> ratios, oursseconds, referenceseconds;
    bool ok = true, swap = false;
    for (auto _ : state) {
        double o, r;
        if (swap) {
            r = seconds(reference, file, b, &ok);
            o = seconds(ours, file, a, &ok);
        } else {
            o = seconds(ours, file, a, &ok);
            r = seconds(reference, file, b, &ok);
        }
        swap = !swap;
        ratios.push_back(o / r);
        oursseconds.push_back(o);
        referenceseconds.push_back(r);
    }
    if (!ok) state.SkipWithError("a decoder failed");
    if (a.pixels != b.pixels) state.SkipWithError("the decodes differ");
    auto quantile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[size_t(q * double(v.size() - 1) + 0.5)];
    };
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_median"] = quantile(ratios, 0.5);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
    state.counters["ours_ms"] = 1000 * quantile(oursseconds, 0.5);
    state.counters["reference_ms"] = 1000 * quantile(referenceseconds, 0.5);
}

void gif1024vsgiflib(benchmark::State& state) {
    paired(state, largegif, giflib);
}
void bmp3000vsplainloop(benchmark::State& state) {
    paired(state, largebmp, plainbmp);
}

}  // namespace

BENCHMARK(gif1024vsgiflib)->Iterations(41)->Unit(benchmark::kMillisecond);
BENCHMARK(bmp3000vsplainloop)->Iterations(41)->Unit(benchmark::kMillisecond);
