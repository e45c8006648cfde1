// Audio benchmarks. FLAC: flacdecode against libFLAC on the same files, alternating (a
// 60-second stereo 16-bit file, and the corpus's 16- and 24-bit stereo files). Mixer: the
// cost of mixsounds per playing voice, as the fraction of one core that a second of output
// takes, beside a yardstick: a plain multiply-add of the same voices into the same buffer.
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "paired.h"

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

// Our decoder on a list of files, 16-bit interleaved stereo out; false on a failure.
bool decodeours(const std::vector<std::string>& files, std::vector<int16_t>& out) {
    for (const std::string& path : files) {
        int rate, bytes, channels;
        const int count = flacopen(path.c_str(), &rate, &bytes, &channels);
        if (count <= 0 || size_t(count) * 2 > out.size() || flacdecode(out.data(), count, 2, 2) != 0) return false;
        benchmark::DoNotOptimize(out.data());
    }
    return true;
}

// libFLAC's output reduced to the same 16-bit interleaved stereo.
struct LibflacOutput {
    int16_t* at;
    int shift;  // bits per sample - 16
};

FLAC__StreamDecoderWriteStatus onwrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
    auto* out = static_cast<LibflacOutput*>(data);
    const int shift = int(frame->header.bits_per_sample) - 16;
    for (unsigned i = 0; i < frame->header.blocksize; i++) {
        *out->at++ = int16_t(shift > 0 ? buffer[0][i] >> shift : buffer[0][i]);
        *out->at++ = int16_t(shift > 0 ? buffer[1][i] >> shift : buffer[1][i]);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void onerror(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool decodelibflac(const std::vector<std::string>& files, std::vector<int16_t>& out) {
    for (const std::string& path : files) {
        LibflacOutput output{out.data(), 0};
        FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
        FLAC__stream_decoder_set_md5_checking(d, false);
        FLAC__stream_decoder_init_file(d, path.c_str(), onwrite, nullptr, onerror, &output);
        const bool ok = FLAC__stream_decoder_process_until_end_of_stream(d);
        FLAC__stream_decoder_delete(d);
        if (!ok) return false;
        benchmark::DoNotOptimize(out.data());
    }
    return true;
}

// The corpus's stereo files of the given sample size that have a total sample count.
std::vector<std::string> corpusstereo(int bits) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(SKORREL_TESTDATA "/flac-cellar/subset")) {
        if (e.path().extension() != ".flac") continue;
        FLAC__StreamMetadata info;
        if (!FLAC__metadata_get_streaminfo(e.path().c_str(), &info)) continue;
        const auto& s = info.data.stream_info;
        if (s.channels == 2 && int(s.bits_per_sample) == bits && s.total_samples > 0) files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Ours and libFLAC alternating on the same files: the 60-second file, or every 16-bit or
// 24-bit stereo file of the corpus in turn. Goal: no slower than libFLAC.
void BM_FlacVsLibflac(benchmark::State& state, int bits) {
    const std::vector<std::string> files = bits ? corpusstereo(bits) : std::vector<std::string>{flacfile()};
    if (files.empty()) return state.SkipWithError("no files");
    std::vector<int16_t> out(size_t(RATE) * SECONDS * 2);
    paired::run(
        state, "libFLAC",
        [&] {
            if (!decodeours(files, out)) state.SkipWithError("decode failed");
        },
        [&] {
            if (!decodelibflac(files, out)) state.SkipWithError("libFLAC failed");
        },
        {.ratio = 1.0});
    state.counters["files"] = double(files.size());
}
BENCHMARK_CAPTURE(BM_FlacVsLibflac, sixty_seconds, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FlacVsLibflac, corpus_16bit_stereo, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FlacVsLibflac, corpus_24bit_stereo, 24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mixer's yardstick: the same voices at the same pitches, each sample looked up at its
// 16.16 position (nearest, no filter), scaled by a left and a right gain and added into a
// 32-bit accumulator, which is then clamped into the same 16-bit stereo buffer.
struct PlainVoice {
    uint32_t position;  // 16.16 fixed point in the looping sample
    uint32_t step;      // 16.16 pitch
    int32_t left, right;  // gains, 1.0 = 1 << 12
};

void plainmix(const std::vector<int16_t>& samples, std::vector<PlainVoice>& voices, std::vector<int32_t>& sum,
              int16_t* out) {
    std::fill(sum.begin(), sum.end(), 0);
    const uint32_t length = uint32_t(samples.size()) << 16;
    for (PlainVoice& v : voices) {
        for (size_t i = 0; i < sum.size(); i += 2) {
            const int32_t s = samples[v.position >> 16];
            sum[i] += s * v.left;
            sum[i + 1] += s * v.right;
            v.position += v.step;
            if (v.position >= length) v.position -= length;
        }
    }
    for (size_t i = 0; i < sum.size(); i++) out[i] = int16_t(std::clamp(sum[i] >> 12, -32768, 32767));
}

// voices looping, placed sounds that follow moving positions, mixed in the game's own
// request size, alternating with the yardstick; a repetition is one second of output, so
// ours_ms / 1000 is the fraction of a core the mixer takes (goal: real time on one core).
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
    std::vector<PlainVoice> plain(static_cast<size_t>(voices));
    for (int v = 0; v < voices; v++) {
        const float pitch = 0.8f + float(v % 7) * 0.1f;
        positions[size_t(v)] = {float(v % 16) * 40 - 300, float(v / 16) * 10, 200};
        startsound(reinterpret_cast<const char*>(image.data()), 100, pitch, positions[size_t(v)].data(),
                   SOUND_FOLLOW | SOUND_LOOP | SOUND_NUMBERNAME | (v % 2 ? SOUND_LOWPASS : 0));
        plain[size_t(v)] = {0, uint32_t(pitch * 65536), 1 << 11, 1 << 10};
    }
    std::vector<uint8_t> out(size_t(RATE / 8) * 4);
    std::vector<int32_t> sum(out.size() / 2);
    paired::run(
        state, "plain multiply-add",
        [&] {
            for (int piece = 0; piece < 8; piece++) {
                for (auto& p : positions) p[2] -= 5;  // everything approaches
                mixsounds(out.data(), int(out.size()));
            }
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            for (int piece = 0; piece < 8; piece++) plainmix(samples, plain, sum, reinterpret_cast<int16_t*>(out.data()));
            benchmark::DoNotOptimize(out.data());
        },
        {.ms = 1000});
    state.counters["core_fraction"] = state.counters["ours_ms"] / 1000;
    state.counters["voices"] = voices;
    freeallsounds();
}
BENCHMARK(BM_MixSecond)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
