// Audio benchmarks. FLAC: decoding a 60-second stereo 16-bit file with flacdecode against
// libFLAC on the same file (the ratio is the figure). Mixer: the cost of mixsounds per
// playing voice, as the fraction of one core that a second of output takes.
#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"

namespace {

constexpr int RATE = 44100;
constexpr int SECONDS = 60;

void put(std::vector<uint8_t>& out, uint32_t v, int n) {
    for (int i = 0; i < n; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// A 60-second stereo file of music-like material encoded by the reference encoder at its
// default level, made once per run.
// The folder goes when the run ends.
struct BenchDir {
    std::string path;
    ~BenchDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

const std::string& flacfile() {
    static BenchDir dir;
    static std::string path;
    if (!path.empty()) return path;
    char pattern[] = "/tmp/skorrel-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir.path = pattern;
    std::string wav = dir.path + "/in.wav";
    path = dir.path + "/in.flac";
    size_t frames = size_t(RATE) * SECONDS;
    std::vector<uint8_t> w{'R', 'I', 'F', 'F'};
    put(w, uint32_t(36 + frames * 4), 4);
    for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
    for (uint32_t v : {16u, 1u | 2u << 16, uint32_t(RATE), uint32_t(RATE * 4), 4u | 16u << 16}) put(w, v, 4);
    for (char c : std::string("data")) w.push_back(uint8_t(c));
    put(w, uint32_t(frames * 4), 4);
    uint32_t state = 1;
    for (size_t i = 0; i < frames; i++) {
        double t = double(i) / RATE;
        double chord = std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 277 * t) + 0.3 * std::sin(2 * M_PI * 330 * t);
        for (int c = 0; c < 2; c++) {
            state = state * 1664525u + 1013904223u;
            double noise = double(int32_t(state) >> 8) / double(1 << 23);
            put(w, uint32_t(int32_t(std::lrint((chord * (c ? 0.8 : 1) + 0.1 * noise) * 9000))), 2);
        }
    }
    std::FILE* f = std::fopen(wav.c_str(), "wb");
    std::fwrite(w.data(), 1, w.size(), f);
    std::fclose(f);
    if (std::system(("flac -s -f -o " + path + " " + wav).c_str()) != 0) std::abort();
    return path;
}

void BM_FlacDecode(benchmark::State& state) {
    const std::string& path = flacfile();
    std::vector<int16_t> out(size_t(RATE) * SECONDS * 2);
    for (auto _ : state) {
        int rate, bytes, channels;
        int count = flacopen(path.c_str(), &rate, &bytes, &channels);
        if (count <= 0 || flacdecode(out.data(), count, 2, 2) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RATE * SECONDS);
}
BENCHMARK(BM_FlacDecode)->Unit(benchmark::kMillisecond);

FLAC__StreamDecoderWriteStatus onwrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
    auto** at = static_cast<int16_t**>(data);
    for (unsigned i = 0; i < frame->header.blocksize; i++) {
        *(*at)++ = int16_t(buffer[0][i]);
        *(*at)++ = int16_t(buffer[1][i]);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void onerror(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void BM_LibflacDecode(benchmark::State& state) {
    const std::string& path = flacfile();
    std::vector<int16_t> out(size_t(RATE) * SECONDS * 2);
    for (auto _ : state) {
        int16_t* at = out.data();
        FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
        FLAC__stream_decoder_set_md5_checking(d, false);
        FLAC__stream_decoder_init_file(d, path.c_str(), onwrite, nullptr, onerror, &at);
        if (!FLAC__stream_decoder_process_until_end_of_stream(d)) state.SkipWithError("libFLAC failed");
        FLAC__stream_decoder_delete(d);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RATE * SECONDS);
}
BENCHMARK(BM_LibflacDecode)->Unit(benchmark::kMillisecond);

// voices looping, placed sounds that follow moving positions, mixed in the game's own
// request size; the time per iteration is that of one second of output.
void BM_MixSecond(benchmark::State& state) {
    int voices = int(state.range(0));
    mixerinit(RATE, 2, 2);
    setlistener(0, 0, 0, 0, 0, 1, 0, 1.25f, 0);
    std::vector<int16_t> samples(RATE);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = int16_t(8000 * std::sin(double(i) * 0.05));
    // One in-memory WAVE image with a loop point at 0 for every voice.
    std::vector<uint8_t> image{'R', 'I', 'F', 'F'};
    put(image, uint32_t(4 + 28 + 8 + samples.size() * 2), 4);
    for (char c : std::string("WAVEfmt ")) image.push_back(uint8_t(c));
    for (uint32_t v : {20u, 1u | 1u << 16, uint32_t(RATE), uint32_t(RATE * 2), 2u | 16u << 16, 0u}) put(image, v, 4);
    for (char c : std::string("data")) image.push_back(uint8_t(c));
    put(image, uint32_t(samples.size() * 2), 4);
    for (int16_t s : samples) put(image, uint16_t(s), 2);
    std::vector<std::array<float, 3>> positions(static_cast<size_t>(voices));
    for (int v = 0; v < voices; v++) {
        positions[size_t(v)] = {float(v % 16) * 40 - 300, float(v / 16) * 10, 200};
        startsound(reinterpret_cast<const char*>(image.data()), 100, 0.8f + float(v % 7) * 0.1f,
                   positions[size_t(v)].data(), SOUND_FOLLOW | SOUND_LOOP | SOUND_NUMBERNAME | (v % 2 ? SOUND_LOWPASS : 0));
    }
    std::vector<uint8_t> out(size_t(RATE / 8) * 4);
    for (auto _ : state) {
        for (int piece = 0; piece < 8; piece++) {
            for (auto& p : positions) p[2] -= 5;  // everything approaches
            mixsounds(out.data(), int(out.size()));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["core_fraction"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                                                         benchmark::Counter::kInvert);
    state.counters["voices"] = voices;
    freeallsounds();
}
BENCHMARK(BM_MixSecond)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
