// Shared helpers of the audio tests: temporary folders, external tools, files, and libFLAC
// as the reference decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh temporary folder, removed with its contents when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The test corpora in tests/data.
std::string testdata();

// Runs a shell command quietly; true when it exits with 0.
bool run(const std::string& command);

std::vector<uint8_t> readfile(const std::string& path);
void writefile(const std::string& path, const std::vector<uint8_t>& data);

// Appends v as n little-endian bytes.
void putle(std::vector<uint8_t>& out, uint64_t v, int n);

// What libFLAC decodes from a file: per-channel samples, or ok false.
struct ReferenceFlac {
    bool ok = false;
    int bits = 0;
    int channels = 0;
    int rate = 0;
    uint64_t total = 0;
    std::vector<std::vector<int32_t>> samples;
};
ReferenceFlac referenceflac(const std::string& path);

// A sample of a stream of the given bit depth as the sound cache receives it: 16-bit,
// scaled by whole bytes.
int16_t to16(int32_t v, int bits);

// A test signal: tones, a sweep and noise at the given bit depth, deterministic.
std::vector<int32_t> testsignal(size_t frames, int channels, int bits, uint32_t seed);

// RIFF WAVE bytes for interleaved samples; validbits below the container width writes the
// extensible format, which is how flac takes 12- and 20-bit input.
std::vector<uint8_t> wavebytes(const std::vector<int32_t>& samples, int channels, int rate, int containerbits,
                               int validbits);

// RIFF building blocks: one chunk (with its pad byte), a "RIFF"/"WAVE" file of chunks, and
// a PCM format chunk payload, optionally with extra bytes (a loop start, say).
std::vector<uint8_t> chunk(const char id[4], const std::vector<uint8_t>& payload);
std::vector<uint8_t> riffwave(const std::vector<std::vector<uint8_t>>& chunks);
std::vector<uint8_t> fmtpayload(int tag, int channels, int rate, int bits, const std::vector<uint8_t>& extra = {});
std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples);
// A mono 16-bit image at rate whose 20-byte format chunk carries loopstart when given.
std::vector<uint8_t> waveimage(const std::vector<int16_t>& samples, int rate, int64_t loopstart = -1);
