// Inflate throughput: a 50 MB deflated ZIP member of mixed text and picture data read
// through readresource, against zlib's inflate of the same stream from the same file in
// the same run. The zlib figure carries the ratio (our time / zlib's time).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "paired.h"
#include "resource/resource.h"
#include "ziparchive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 50 << 20 is 52,428,800 bytes, measured after inflation. PIECE (1,048,576) is both the most asked
// for in one read and the size of each output buffer, so the two must change together.
constexpr size_t DATA_SIZE = 50 << 20;
constexpr int PIECE = 1 << 20;

// English-like text paragraphs and rows of smooth, slightly noisy pictures.
Bytes mixeddata() {
    static const char* const words[] = {"the", "duct", "bird", "flies", "through", "a", "gate", "of", "stone",
                                        "and", "light", "turns", "slowly", "toward", "food", "while", "crows",
                                        "call", "in", "endless", "segments", "wall", "radius", "texture",
                                        "player", "health", "weapon", "creature", "voxel", "sprite", "renderer"};
    // The fixed seed and plain remainders, instead of library distributions, give the same data on
    // every run.
    std::mt19937 random(5);
    Bytes out;
    out.reserve(DATA_SIZE);
    while (out.size() < DATA_SIZE) {
        if (random() % 2) {
            for (int n = 200 + random() % 2000; n > 0; --n) {
                for (const char* w = words[random() % std::size(words)]; *w; ++w) out.push_back(*w);
                out.push_back(random() % 10 ? ' ' : random() % 2 ? '.' : '\n');
            }
        } else {
            int width = 256 + random() % 768, rows = 16 + random() % 64;
            uint32_t phase = random();
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < width; ++x) {
                    // The arithmetic is unsigned and may wrap; the casts keep the low 8 bits. With
                    // x = 10, y = 2, phase = 0: base = 44 / 8 = 5, so blue is 5 to 10, green 2 and
                    // red 199 to 201.
                    uint32_t base = (x * 3 + y * 7 + phase) / 8;
                    out.push_back(static_cast<uint8_t>(base + random() % 6));             // blue
                    out.push_back(static_cast<uint8_t>(base / 2 + (x ^ y) / 32));         // green
                    out.push_back(static_cast<uint8_t>(200 - base / 3 + random() % 3));   // red
                    out.push_back(255);                                                    // alpha
                }
            }
        }
    }
    // The last paragraph or picture normally runs past the target, so the excess is cut off.
    out.resize(DATA_SIZE);
    return out;
}

struct Fixture {
    std::string path;
    long datastart = 0;
    size_t compressedsize = 0;
    size_t length = 0;

    Fixture() {
        Bytes data = mixeddata();
        length = data.size();
        z_stream z{};
        // Window bits of -15 mean raw deflate with no zlib header or checksum, as a ZIP member
        // holds it; zlibmember must pass the same value.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound leaves room for the worst case, so a single deflate call with Z_FINISH can
        // complete the stream.
        Bytes stream(deflateBound(&z, data.size()));
        z.next_in = data.data();
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = stream.data();
        z.avail_out = static_cast<uInt>(stream.size());
        deflate(&z, Z_FINISH);
        stream.resize(z.total_out);
        deflateEnd(&z);
        compressedsize = stream.size();

        const std::string name = "mixed.bin";
        Bytes zip = ziparchive({{name, stream, static_cast<uint32_t>(data.size()), 8}});
        // A ZIP local header is 30 fixed bytes followed by the name, here 30 + 9 = 39. This holds
        // for the archive's first member with no extra field.
        datastart = static_cast<long>(30 + name.size());
        path = (std::filesystem::temp_directory_path() / "skorrel-bench-inflate.zip").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(zip.data(), 1, zip.size(), f);
        std::fclose(f);
        mountarchive(path.c_str());
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture& fixture() {
    // Built on the first call and shared by the benchmarks, which fetch it before their loops so
    // that compression is not timed.
    static Fixture f;
    return f;
}

// Reads the member through readresource in pieces; returns the bytes read.
size_t readmember(Bytes& out) {
    // A failed open returns 0, which callers report as a short read.
    if (!openresource("mixed.bin")) return 0;
    size_t total = 0;
    // Each piece overwrites the previous one; only the byte count is checked. Zero or a negative
    // result ends the loop.
    for (int n; (n = readresource(out.data(), PIECE)) > 0;) total += static_cast<size_t>(n);
    closeresource();
    return total;
}

// zlib's inflate of the same compressed bytes, read from the same file in 64 KB pieces;
// returns the bytes produced.
size_t zlibmember(const Fixture& f, Bytes& in, Bytes& out) {
    std::FILE* file = std::fopen(f.path.c_str(), "rb");
    std::fseek(file, f.datastart, SEEK_SET);
    z_stream z{};
    inflateInit2(&z, -15);
    // Limits reading to the member's compressed bytes, keeping the archive records after it out of
    // inflate.
    size_t left = f.compressedsize, total = 0;
    // Z_STREAM_END ends the loop, and so does any error. Truncated input gives Z_BUF_ERROR once no
    // progress is possible, so the total comes out short instead of the loop spinning.
    for (int status = Z_OK; status == Z_OK;) {
        // Refill only when the input is used up: inflate can stop on a full output buffer with
        // input still unread.
        if (z.avail_in == 0 && left) {
            size_t n = std::fread(in.data(), 1, std::min(left, in.size()), file);
            left -= n;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = out.data();
        z.avail_out = PIECE;
        status = inflate(&z, Z_NO_FLUSH);
        total += PIECE - z.avail_out;
    }
    inflateEnd(&z);
    std::fclose(file);
    return total;
}

void BM_ReadResource(benchmark::State& state) {
    Fixture& f = fixture();
    Bytes out(PIECE);
    for (auto _ : state) {
        if (readmember(out) != f.length) state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts inflated bytes, so the throughput is that of the output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.length));
}

void BM_ZlibInflate(benchmark::State& state) {
    Fixture& f = fixture();
    Bytes in(65536), out(PIECE);
    for (auto _ : state) {
        if (zlibmember(f, in, out) != f.length) state.SkipWithError("zlib: short output");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.length));
}

// Times both in the same process, alternating, and reports ours / zlib. Goal: within 1.3 x.
void BM_RatioToZlib(benchmark::State& state) {
    Fixture& f = fixture();
    Bytes in(65536), out(PIECE);
    paired::run(
        state, "zlib",
        [&] {
            if (readmember(out) != f.length) state.SkipWithError("short read");
        },
        [&] {
            if (zlibmember(f, in, out) != f.length) state.SkipWithError("zlib: short output");
        },
        {.ratio = 1.3});
    // Bytes / 1000 / milliseconds is decimal megabytes per second: 52,428,800 bytes in 100 ms
    // gives 524.288. The times are counters that must be set before this, so these lines follow
    // the run.
    state.counters["ours_MBps"] = static_cast<double>(f.length) / 1e3 / state.counters["ours_ms"];
    state.counters["zlib_MBps"] = static_cast<double>(f.length) / 1e3 / state.counters["ref_ms"];
    state.counters["compressed_share"] = static_cast<double>(f.compressedsize) / static_cast<double>(f.length);
}

BENCHMARK(BM_ReadResource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioToZlib)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace
