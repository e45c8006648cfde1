/*
 * Supplies audio tests with scratch directories, file and shell helpers, synthetic samples,
 * hand-assembled WAV images and reference decodes made by libFLAC. The WAV builders write their
 * integers through putle, so the bytes are little-endian whatever the host. wavebytes lays out a
 * whole file in one pass, while waveimage composes fmtpayload, pcm16, chunk and riffwave, which
 * can also be combined separately for other layouts. referenceflac gathers its result through
 * three callbacks that share one ReferenceFlac by pointer.
 */
#include "audiotestutil.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

TempDir::TempDir() {
    char pattern[] = "/tmp/skorrel-audio-XXXXXX";
    // mkdtemp fills in the X's within pattern itself, so pattern must be a writable array; on
    // failure the shared /tmp stands in.
    path = mkdtemp(pattern) ? pattern : "/tmp";
}

TempDir::~TempDir() {
    // The fallback directory was not created here, so it must survive the destructor.
    if (path != "/tmp") std::filesystem::remove_all(path);
}

std::string testdata() {
    return SKORREL_TESTDATA;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writefile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Appends the low n bytes of v, lowest first: 0x1234 with n = 2 adds 0x34, 0x12. n must not exceed
// 8, the width of v.
void putle(std::vector<uint8_t>& out, uint64_t v, int n) {
    for (int i = 0; i < n; i++) out.push_back(uint8_t(v >> (8 * i)));
}

namespace {

FLAC__StreamDecoderWriteStatus onwrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
    auto* ref = static_cast<ReferenceFlac*>(data);
    // libFLAC delivers one block at a time with a separate buffer per channel; the outer vector
    // only grows, so earlier blocks are kept.
    ref->samples.resize(std::max<size_t>(ref->samples.size(), frame->header.channels));
    for (unsigned c = 0; c < frame->header.channels; c++) {
        ref->samples[c].insert(ref->samples[c].end(), buffer[c], buffer[c] + frame->header.blocksize);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onmetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
    auto* ref = static_cast<ReferenceFlac*>(data);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    ref->bits = int(m->data.stream_info.bits_per_sample);
    ref->channels = int(m->data.stream_info.channels);
    ref->rate = int(m->data.stream_info.sample_rate);
    ref->total = m->data.stream_info.total_samples;
}

void onerror(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    // Decoding can carry on after a reported error and still finish successfully, so the failure
    // is recorded here.
    static_cast<ReferenceFlac*>(data)->ok = false;
}

}  // namespace

ReferenceFlac referenceflac(const std::string& path) {
    ReferenceFlac ref;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    // Set before decoding starts, because onerror may clear it during the calls below.
    ref.ok = true;
    if (FLAC__stream_decoder_init_file(d, path.c_str(), onwrite, onmetadata, onerror, &ref) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_stream(d)) {
        ref.ok = false;
    }
    FLAC__stream_decoder_delete(d);
    return ref;
}

// Scales by whole bytes, not exact bits: 8-bit values move up by 8, 9 to 16-bit values pass
// unchanged, and 24-bit 0x123456 becomes 0x1234.
int16_t to16(int32_t v, int bits) {
    int bytes = (bits + 7) / 8;
    if (bytes == 1) return int16_t(uint32_t(v) << 8);
    if (bytes == 2) return int16_t(v);
    return int16_t(v >> 8 * (bytes - 2));
}

// Returns interleaved samples that depend only on the arguments, so a seed reproduces its signal.
// At 16 bits full is 32767 and the clamp allows -32768 to 32767.
std::vector<int32_t> testsignal(size_t frames, int channels, int bits, uint32_t seed) {
    std::vector<int32_t> out(frames * size_t(channels));
    double full = std::ldexp(1.0, bits - 1) - 1;
    uint32_t state = seed;
    for (size_t i = 0; i < frames; i++) {
        double t = double(i) / 44100;
        // A steady 440 Hz tone plus a sweep, together peaking at no more than 0.7 of full scale.
        double tone = 0.5 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * (200 + 3000 * t) * t);
        for (int c = 0; c < channels; c++) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits of the generator's state give noise from -0.1 up to 0.1, drawn
            // afresh for each channel.
            double noise = (double(state >> 8) / double(1 << 24) - 0.5) * 0.2;
            // Channels alike in places, opposite or independent elsewhere, so that every
            // stereo decorrelation mode has frames where it wins.
            double phase = (i / 8192) % 3 == 0 ? 1 : (i / 8192) % 3 == 1 ? (c ? -1 : 1) : (c ? 0.3 : 1);
            double v = std::clamp((tone * phase + noise * (1 + c)) * full, -full - 1, full);
            out[i * size_t(channels) + size_t(c)] = int32_t(std::lrint(v));
        }
    }
    return out;
}

std::vector<uint8_t> wavebytes(const std::vector<int32_t>& samples, int channels, int rate, int containerbits,
                               int validbits) {
    bool extensible = validbits != containerbits;
    int bytes = containerbits / 8;
    uint32_t datasize = uint32_t(samples.size() * size_t(bytes));
    uint32_t fmtsize = extensible ? 40 : 16;
    std::vector<uint8_t> w;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: "WAVE", then both chunks with their headers,
    // which is 36 + datasize for the plain format.
    putle(w, 4 + 8 + fmtsize + 8 + datasize, 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putle(w, fmtsize, 4);
    putle(w, extensible ? 0xFFFE : 1, 2);
    putle(w, uint64_t(channels), 2);
    putle(w, uint64_t(rate), 4);
    putle(w, uint64_t(rate * channels * bytes), 4);
    putle(w, uint64_t(channels * bytes), 2);
    putle(w, uint64_t(containerbits), 2);
    if (extensible) {
        // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of GUID.
        putle(w, 22, 2);
        putle(w, uint64_t(validbits), 2);
        putle(w, channels == 1 ? 4 : 3, 4);  // channel mask
        // KSDATAFORMAT_SUBTYPE_PCM
        const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        w.insert(w.end(), guid, guid + 16);
    }
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    putle(w, datasize, 4);
    for (int32_t s : samples) {
        // Extensible samples sit in the top bits of their container.
        int64_t v = extensible ? int64_t(s) * (int64_t(1) << (containerbits - validbits)) : s;
        // 8-bit WAV samples are unsigned with silence at 128.
        if (bytes == 1) v += 128;
        putle(w, uint64_t(v), bytes);
    }
    return w;
}

std::vector<uint8_t> chunk(const char id[4], const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> c(id, id + 4);
    putle(c, payload.size(), 4);
    c.insert(c.end(), payload.begin(), payload.end());
    // RIFF chunks start on even offsets; the pad byte is not counted in the size, so a 5-byte
    // payload stores 5 and takes 14 bytes in all.
    if (payload.size() & 1) c.push_back(0);
    return c;
}

std::vector<uint8_t> riffwave(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> w{'R', 'I', 'F', 'F'};
    putle(w, body.size(), 4);
    w.insert(w.end(), body.begin(), body.end());
    return w;
}

// extra follows the 16 standard bytes as it stands, with no length field added, so a caller
// wanting one must include it.
std::vector<uint8_t> fmtpayload(int tag, int channels, int rate, int bits, const std::vector<uint8_t>& extra) {
    std::vector<uint8_t> f;
    putle(f, uint64_t(tag), 2);
    putle(f, uint64_t(channels), 2);
    putle(f, uint64_t(rate), 4);
    putle(f, uint64_t(rate * channels * bits / 8), 4);
    putle(f, uint64_t(channels * bits / 8), 2);
    putle(f, uint64_t(bits), 2);
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
}

std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> d;
    for (int16_t s : samples) putle(d, uint16_t(s), 2);
    return d;
}

std::vector<uint8_t> waveimage(const std::vector<int16_t>& samples, int rate, int64_t loopstart) {
    std::vector<uint8_t> extra;
    // A loop start of 0 is still written; a negative one leaves the fmt payload at 16 bytes
    // instead of 20.
    if (loopstart >= 0) putle(extra, uint64_t(loopstart), 4);
    return riffwave({chunk("fmt ", fmtpayload(1, 1, rate, 16, extra)), chunk("data", pcm16(samples))});
}
