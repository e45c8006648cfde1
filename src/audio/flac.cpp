// FLAC decoder: STREAMINFO, CONSTANT, VERBATIM, FIXED and LPC subframes with partitioned
// Rice residuals and stereo decorrelation, read in one pass from the open resource file and
// converted to the sample width and channel count the caller asks for. CRCs are not checked.
//
// Damaged or unsupported streams are decoding errors: every read is bounded by the data
// actually in the file, every write by the block buffer and the caller's count. Each
// refusal records the check that failed for sounderror(); once the reader has run past the
// end of the file, the reason is the cut (or the file layer's own reason when a read failed),
// whatever check the missing bytes then failed.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FLAC_X86 1
#define FLAC_TARGET(features) __attribute__((target(features)))
#else
#define FLAC_X86 0
#define FLAC_TARGET(features)
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/audio.h"
#include "audio/soundformat.h"
#include "resource/resource.h"
#include "shell/cpufeatures.h"
#include "shell/pcm.h"

bool flacwidepredict = cpuhasextensions(CPUEXT_AVX2);
bool flacfastrice = cpuhasextensions(CPUEXT_LZCNT | CPUEXT_BMI2);

namespace {

constexpr int MAXBITS = 24;  // widest stream sample; a side channel then needs 25 bits

constexpr const char* CUT = "stream ends before its last sample";

// What STREAMINFO told flacopen.
struct StreamInfo {
    int maxblocksize;
    int channels;
    int bitspersample;
    uint32_t totalsamples;
    int bytespersample;
};
StreamInfo stream;

// Bit reader over an 8 KiB buffer refilled from the resource. The window holds the next
// `bits` bits of the stream left-aligned; the bits below them are zero.
struct BitReader {
    uint8_t buffer[8192];
    int pos;
    int end;
    bool atend;   // the resource has no more bytes
    bool failed;             // a read ran past the end of the file
    const char* endreason;   // why the bytes ended: the cut, or the file layer's refusal
    uint64_t window;
    int bits;
};
BitReader reader;

void readerstart() {
    reader.pos = reader.end = 0;
    reader.atend = false;
    reader.failed = false;
    reader.endreason = CUT;
    reader.window = 0;
    reader.bits = 0;
}

// Tops the window up byte by byte: the last bytes of the buffer, then the next part of
// the file, until the file has no more.
void refillslow() {
    while (reader.bits <= 56) {
        if (reader.pos == reader.end) {
            if (reader.atend) return;
            int n = readresource(reader.buffer, sizeof reader.buffer);
            if (n <= 0) {
                reader.atend = true;
                if (n < 0) reader.endreason = resourceerror();
                return;
            }
            reader.pos = 0;
            reader.end = n;
        }
        reader.window |= uint64_t(reader.buffer[reader.pos++]) << (56 - reader.bits);
        reader.bits += 8;
    }
}

// Appends the whole bytes of the next eight buffer bytes that fit into the window (bits
// <= 56 and at least eight bytes left in the buffer).
inline void load8(uint64_t& window, int& bits, int& pos) {
    uint64_t word;
    std::memcpy(&word, reader.buffer + pos, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    int take = (64 - bits) >> 3;
    int filled = bits + 8 * take;
    uint64_t keep = filled == 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> filled);
    window |= (word >> bits) & keep;
    bits = filled;
    pos += take;
}

// Tops the window up to at least 57 bits while the file has bytes.
inline void refill() {
    if (reader.bits > 56) return;
    if (reader.end - reader.pos < 8) refillslow();
    else load8(reader.window, reader.bits, reader.pos);
}

// The next n bits (0..32) as an unsigned number; 0 and the failed mark past the end.
inline uint32_t getbits(int n) {
    if (n == 0) return 0;
    if (reader.bits < n) {
        refill();
        if (reader.bits < n) {
            reader.failed = true;
            reader.bits = 0;
            reader.window = 0;
            return 0;
        }
    }
    uint32_t v = uint32_t(reader.window >> (64 - n));
    reader.window <<= n;
    reader.bits -= n;
    return v;
}

// Refuses the stream for the check that failed, or for the end of the data once the reader
// has run past it (what the check then saw was no data). False.
bool refuse(const char* reason) {
    return soundrefusal.refuse(reader.failed ? reader.endreason : reason);
}

inline int32_t signextend(uint32_t v, int n) {
    return int32_t(v << (32 - n)) >> (32 - n);
}

inline int32_t getsigned(int n) {
    return n == 0 ? 0 : signextend(getbits(n), n);
}

// Counts zeros up to and including the next one bit.
inline uint32_t getunary() {
    uint32_t q = 0;
    for (;;) {
        if (reader.window != 0) {
            int z = std::countl_zero(reader.window);
            reader.window = z == 63 ? 0 : reader.window << (z + 1);
            reader.bits -= z + 1;
            return q + uint32_t(z);
        }
        q += uint32_t(reader.bits);
        reader.bits = 0;
        refill();
        if (reader.bits == 0) {
            reader.failed = true;
            return 0;
        }
    }
}

// Drops the bits up to the next byte boundary.
void bytealign() {
    int drop = reader.bits & 7;
    reader.window <<= drop;
    reader.bits -= drop;
}

// The fast part of a Rice partition: residuals while quotient and remainder lie inside the
// window and the buffer has eight bytes to spare, with the reader state in locals. Returns
// how many were decoded. The window moves past a residual in one shift, so that each
// residual waits only for the zero count and that shift of the one before.
[[gnu::always_inline]] inline int ricewithinwindow(int32_t* out, int n, int r, uint64_t& windowat, int& bitsat,
                                                    int& posat) {
    // Locals, which the compiler can keep in registers: the buffer's bytes cannot alias them.
    uint64_t window = windowat;
    int bits = bitsat, pos = posat;
    int i = 0;
    for (; i < n; i++) {
        if (bits < 48) {
            if (reader.end - pos < 8) break;
            load8(window, bits, pos);
        }
        const int z = std::countl_zero(window);
        const int used = z + 1 + r;
        if (used >= bits) break;
        const uint32_t b = r ? uint32_t((window << (z + 1)) >> (64 - r)) : 0;
        window <<= used;
        bits -= used;
        const uint32_t v = (uint32_t(z) << r) | b;
        out[i] = int32_t((v >> 1) ^ (0u - (v & 1)));
    }
    windowat = window;
    bitsat = bits;
    posat = pos;
    return i;
}

int ricewithinwindowplain(int32_t* out, int n, int r, uint64_t& window, int& bits, int& pos) {
    return ricewithinwindow(out, n, r, window, bits, pos);
}

// The same where the processor counts leading zeros in one instruction (LZCNT) and shifts
// by a register without the count register (BMI2).
FLAC_TARGET("lzcnt,bmi2") int ricewithinwindowfast(int32_t* out, int n, int r, uint64_t& window,
                                                                 int& bits, int& pos) {
    return ricewithinwindow(out, n, r, window, bits, pos);
}

// Decodes n Rice-coded residuals with parameter r into out: within the window as above, then
// long quotients and the buffer's end by the general path.
void ricepartition(int32_t* out, int n, int r) {
    uint64_t window = reader.window;
    int bits = reader.bits, pos = reader.pos;
    int i = flacfastrice ? ricewithinwindowfast(out, n, r, window, bits, pos)
                     : ricewithinwindowplain(out, n, r, window, bits, pos);
    reader.window = window;
    reader.bits = bits;
    reader.pos = pos;
    for (; i < n; i++) {
        uint32_t q = getunary();
        uint32_t b = getbits(r);
        if (reader.failed) return;
        uint32_t v = (q << r) | b;
        out[i] = int32_t((v >> 1) ^ (0u - (v & 1)));
    }
}

// The residual of a FIXED or LPC subframe: samples order..blocksize-1 of row.
bool residual(int32_t* row, int blocksize, int order) {
    uint32_t method = getbits(2);
    if (method > 1) return refuse("residual coding method is reserved");
    int parambits = method == 0 ? 4 : 5;
    uint32_t escape = method == 0 ? 15 : 31;
    int partitionorder = int(getbits(4));
    int partsize = blocksize >> partitionorder;
    if ((partsize << partitionorder) != blocksize) return refuse("block does not divide into the partitions");
    if (partsize < order) return refuse("first partition is shorter than the predictor order");
    int32_t* out = row + order;
    for (int p = 0; p < (1 << partitionorder); p++) {
        int n = p == 0 ? partsize - order : partsize;
        uint32_t r = getbits(parambits);
        if (r == escape) {
            int width = int(getbits(5));
            for (int i = 0; i < n; i++) out[i] = getsigned(width);
        } else {
            ricepartition(out, n, int(r));
        }
        if (reader.failed) return refuse(CUT);
        out += n;
    }
    return true;
}

// Sample i becomes its residual plus the prediction from the samples before it; the sums
// are 64-bit so that wide streams cannot overflow them, the result wraps as the format does.
void predictfixed(int32_t* x, int blocksize, int order) {
    for (int i = order; i < blocksize; i++) {
        int64_t p = 0;
        switch (order) {
            case 1: p = x[i - 1]; break;
            case 2: p = 2 * int64_t(x[i - 1]) - x[i - 2]; break;
            case 3: p = 3 * (int64_t(x[i - 1]) - x[i - 2]) + x[i - 3]; break;
            case 4: p = 4 * (int64_t(x[i - 1]) + x[i - 3]) - 6 * int64_t(x[i - 2]) - x[i - 4]; break;
        }
        x[i] = int32_t(uint32_t(x[i]) + uint32_t(p));
    }
}

// With 64-bit sums for wide samples, each order has its own unrolled loop; the products are
// added oldest sample first, so only the last multiply-add waits for the sample before.
// Coefficients of at most 15 bits and 32-bit samples keep the 32 products' sum below 2^52.
template <int ORDER>
void predictlpc64(int32_t* x, int blocksize, const int32_t* coef, int shift) {
    int64_t c[ORDER];
    for (int j = 0; j < ORDER; j++) c[j] = coef[j];
    for (int i = ORDER; i < blocksize; i++) {
        int64_t sum = 0;
#pragma GCC unroll 32
        for (int j = ORDER - 1; j >= 0; j--) sum += c[j] * x[i - 1 - j];
        x[i] = int32_t(uint32_t(x[i]) + uint32_t(sum >> shift));
    }
}

// Orders known at compile time keep the last samples in registers, so that each sample
// waits only for the arithmetic of the one before it.
template <int ORDER>
void predictlpc32(int32_t* x, int blocksize, const int32_t* coef, int shift) {
    uint32_t c[ORDER], h[ORDER];  // h[0] is the newest sample
    for (int j = 0; j < ORDER; j++) {
        c[j] = uint32_t(coef[j]);
        h[j] = uint32_t(x[ORDER - 1 - j]);
    }
    for (int i = ORDER; i < blocksize; i++) {
        uint32_t sum = 0;
#pragma GCC unroll 12
        for (int j = 0; j < ORDER; j++) sum += c[j] * h[j];
        uint32_t v = uint32_t(x[i]) + uint32_t(int32_t(sum) >> shift);
        x[i] = int32_t(v);
#pragma GCC unroll 12
        for (int j = ORDER - 1; j > 0; j--) h[j] = h[j - 1];
        h[0] = v;
    }
}

template <size_t... N>
constexpr auto lpc32orders(std::index_sequence<N...>) {
    return std::array{predictlpc32<int(N) + 1>...};
}
constexpr auto lpc32table = lpc32orders(std::make_index_sequence<12>());

#if FLAC_X86
// The same with AVX2, for orders from 8: the newest four products in scalar registers, as
// above, and the older ones four at a time (a signed 32 x 32 -> 64-bit multiply per lane)
// from samples already stored; sum and result are the same.
template <int ORDER>
__attribute__((target("avx2"))) void predictlpc64wide(int32_t* x, int blocksize, const int32_t* coef, int shift) {
    constexpr int GROUPS = (ORDER - 4) / 4;  // four older products each
    constexpr int LAST = 4 + 4 * GROUPS;     // the products after the groups, scalar
    __m256i c[GROUPS > 0 ? GROUPS : 1];
    for (int g = 0; g < GROUPS; g++) {
        // Lane k of group g multiplies x[i - 8 - 4g + k], the product of coefficient 7 + 4g - k.
        c[g] = _mm256_setr_epi64x(coef[7 + 4 * g], coef[6 + 4 * g], coef[5 + 4 * g], coef[4 + 4 * g]);
    }
    const int64_t n0 = coef[0], n1 = coef[1], n2 = coef[2], n3 = coef[3];
    for (int i = ORDER; i < blocksize; i++) {
        __m256i older = _mm256_setzero_si256();
        for (int g = 0; g < GROUPS; g++) {
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i - 8 - 4 * g));
            older = _mm256_add_epi64(older, _mm256_mul_epi32(_mm256_cvtepi32_epi64(samples), c[g]));
        }
        __m128i half = _mm_add_epi64(_mm256_castsi256_si128(older), _mm256_extracti128_si256(older, 1));
        // Stored rather than moved to a register: the move has no 32-bit x86 form.
        int64_t sum;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&sum), _mm_add_epi64(half, _mm_unpackhi_epi64(half, half)));
        for (int j = ORDER - 1; j >= LAST; j--) sum += int64_t(coef[j]) * x[i - 1 - j];
        sum += n3 * x[i - 4] + n2 * x[i - 3] + n1 * x[i - 2];
        sum += n0 * x[i - 1];
        x[i] = int32_t(uint32_t(x[i]) + uint32_t(sum >> shift));
    }
}

#endif

template <size_t... N>
constexpr auto lpc64orders(std::index_sequence<N...>) {
    return std::array{predictlpc64<int(N) + 1>...};
}
constexpr auto lpc64table = lpc64orders(std::make_index_sequence<32>());

#if FLAC_X86
template <size_t... N>
constexpr auto lpc64wideorders(std::index_sequence<N...>) {
    return std::array{predictlpc64wide<int(N) + 8>...};
}
constexpr auto lpc64widetable = lpc64wideorders(std::make_index_sequence<25>());
#endif

// The sum is formed in 64 bits unless samples, coefficients and order leave no room for
// it to overflow 32; the 32-bit sum then wraps only on damaged data (never undefined).
void predictlpc(int32_t* x, int blocksize, const int32_t* coef, int order, int shift, int samplesize,
                int precision) {
    if (samplesize + precision + std::bit_width(unsigned(order)) <= 32 && order <= int(lpc32table.size()))
        lpc32table[size_t(order - 1)](x, blocksize, coef, shift);
#if FLAC_X86
    else if (flacwidepredict && order >= 8)
        lpc64widetable[size_t(order - 8)](x, blocksize, coef, shift);
#endif
    else
        lpc64table[size_t(order - 1)](x, blocksize, coef, shift);
}

// A FIXED subframe of the given order: warm-up samples, residual, prediction.
bool fixedsubframe(int32_t* row, int blocksize, int samplesize, int order) {
    if (order > blocksize) return refuse("FIXED order exceeds the block size");
    for (int i = 0; i < order; i++) row[i] = getsigned(samplesize);
    if (!residual(row, blocksize, order)) return false;
    predictfixed(row, blocksize, order);
    return true;
}

// An LPC subframe of the given order: warm-up samples, precision, shift and coefficients,
// residual, prediction.
bool lpcsubframe(int32_t* row, int blocksize, int samplesize, int order) {
    if (order > blocksize) return refuse("LPC order exceeds the block size");
    for (int i = 0; i < order; i++) row[i] = getsigned(samplesize);
    uint32_t precisioncode = getbits(4);
    if (precisioncode == 15) return refuse("LPC coefficient precision code 15 is reserved");
    int precision = int(precisioncode) + 1;
    int shift = getsigned(5);
    if (shift < 0) return refuse("LPC shift is negative");
    int32_t coef[32];
    for (int i = 0; i < order; i++) coef[i] = getsigned(precision);
    if (!residual(row, blocksize, order)) return false;
    predictlpc(row, blocksize, coef, order, shift, samplesize, precision);
    return true;
}

// One subframe of samplesize bits into row.
bool subframe(int32_t* row, int blocksize, int samplesize) {
    uint32_t header = getbits(8);
    if (header & 0x80) return refuse("subframe header's first bit is set");
    int type = int(header >> 1) & 63;
    int wasted = 0;
    if (header & 1) {
        wasted = int(getunary()) + 1;
        samplesize -= wasted;
        if (samplesize <= 0) return refuse("wasted bits leave no sample bits");
    }
    bool ok = true;
    if (type == 0) {
        int32_t v = getsigned(samplesize);
        for (int i = 0; i < blocksize; i++) row[i] = v;
    } else if (type == 1) {
        for (int i = 0; i < blocksize; i++) row[i] = getsigned(samplesize);
    } else if (type >= 8 && type <= 12) {
        ok = fixedsubframe(row, blocksize, samplesize, type - 8);
    } else if (type >= 32) {
        ok = lpcsubframe(row, blocksize, samplesize, (type & 31) + 1);
    } else {
        return refuse("subframe type is reserved");
    }
    if (!ok) return false;
    if (reader.failed) return refuse(CUT);
    if (wasted) {
        for (int i = 0; i < blocksize; i++) row[i] = int32_t(uint32_t(row[i]) << wasted);
    }
    return true;
}

// Frame header fields that decoding needs.
struct FrameHeader {
    int blocksize;
    int samplesize;
    int assignment;
    int channels;
};

// The frame's block size from its code, reading the 8 or 16 bits that codes 6 and 7 add.
int blocksizeof(int blockcode) {
    if (blockcode == 1) return 192;
    if (blockcode <= 5) return 576 << (blockcode - 2);
    if (blockcode == 6) return int(getbits(8)) + 1;
    if (blockcode == 7) return int(getbits(16)) + 1;
    return 256 << (blockcode - 8);
}

// The header's fixed 32 bits: sync code, block size, rate, channel and sample size codes.
bool framecodes(FrameHeader& f, int* blockcode, int* ratecode) {
    bytealign();
    uint32_t h = getbits(32);
    if ((h & 0xFFFE0000u) != 0xFFF80000u) return refuse("frame does not start with the sync code");
    *blockcode = int(h >> 12) & 15;
    *ratecode = int(h >> 8) & 15;
    f.assignment = int(h >> 4) & 15;
    int sizecode = int(h >> 1) & 7;
    static constexpr int sizes[8] = {0, 8, 12, -1, 16, 20, 24, -1};
    if (*blockcode == 0) return refuse("block size code 0 is reserved");
    if (*ratecode == 15) return refuse("sample rate code 15 is invalid");
    if (f.assignment > 10) return refuse("channel assignment is reserved");
    if (sizes[sizecode] < 0) return refuse("sample size code 3 or 7 is reserved");
    f.samplesize = sizecode == 0 ? stream.bitspersample : sizes[sizecode];
    f.channels = f.assignment < 8 ? f.assignment + 1 : 2;
    return true;
}

bool frameheader(FrameHeader& f) {
    int blockcode, ratecode;
    if (!framecodes(f, &blockcode, &ratecode)) return false;

    // The coded frame or sample number: a UTF-8-like run of 1 to 7 bytes.
    int ones = std::countl_one(uint8_t(getbits(8)));
    if (ones == 1 || ones > 7) return refuse("frame number is not a run of 1 to 7 bytes");
    for (int i = 1; i < ones; i++) getbits(8);

    f.blocksize = blocksizeof(blockcode);
    if (ratecode == 12) getbits(8);
    else if (ratecode >= 13) getbits(16);
    getbits(8);  // header CRC
    if (reader.failed) return refuse(CUT);
    if (f.blocksize > stream.maxblocksize) return refuse("frame's block is larger than the stream's maximum");
    if (f.channels != stream.channels) return refuse("frame's channel count is not the stream's");
    return (f.samplesize >= 1 && f.samplesize <= MAXBITS) || refuse("frame's sample size is above 24 bits");
}

void decorrelate(int32_t* a, int32_t* b, int n, int assignment) {
    switch (assignment) {
        case 8:  // left, side
            for (int i = 0; i < n; i++) b[i] = int32_t(uint32_t(a[i]) - uint32_t(b[i]));
            break;
        case 9:  // side, right
            for (int i = 0; i < n; i++) a[i] = int32_t(uint32_t(a[i]) + uint32_t(b[i]));
            break;
        case 10:  // mid, side
            for (int i = 0; i < n; i++) {
                int64_t side = b[i];
                int64_t mid = int64_t(uint64_t(int64_t(a[i])) << 1) | (side & 1);
                a[i] = int32_t((mid + side) >> 1);
                b[i] = int32_t((mid - side) >> 1);
            }
            break;
    }
}

// One converted output sample: stream samples of 1 to 3 bytes are scaled by whole bytes
// to the output width, never rounded or dithered.
inline void putsample(uint8_t* out, int32_t v, int outbytes) {
    int shift = (outbytes - stream.bytespersample) * 8;  // -16..24
    int32_t s = shift >= 0 ? int32_t(uint32_t(v) << shift) : v >> -shift;
    switch (outbytes) {
        case 1: out[0] = uint8_t(s + 0x80); break;
        case 2: out[0] = uint8_t(s); out[1] = uint8_t(s >> 8); break;
        default: std::memcpy(out, &s, 4); break;
    }
}

// 16-bit stereo from 16-bit stereo, four frames at a time: each sample's low 16 bits, left
// in the low half of a frame's word and right in the high half.
int outputstereo16(uint8_t* out, const int32_t* left, const int32_t* right, int n) {
#if !FLAC_X86 || !defined(__SSE2__)
    (void)out, (void)left, (void)right, (void)n;
    return 0;  // the scalar loop does them all
#else
    const __m128i low = _mm_set1_epi32(0xFFFF);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        const __m128i frames = _mm_or_si128(_mm_and_si128(l, low), _mm_slli_epi32(r, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), frames);
    }
    return i;
#endif
}

void output(uint8_t* out, int32_t* const* rows, int n, int outbytes, int outchannels) {
    if (outbytes == 2 && stream.bytespersample == 2 && outchannels <= stream.channels) {
        if (outchannels == 2 && n > 0) {
            const int done = outputstereo16(out, rows[0], rows[1], n);
            out += 4 * done;
            n -= done;
            const int32_t* const rest[2] = {rows[0] + done, rows[1] + done};
            for (int i = 0; i < n; i++) {
                for (int c = 0; c < 2; c++) {
                    out[4 * i + 2 * c] = uint8_t(rest[c][i]);
                    out[4 * i + 2 * c + 1] = uint8_t(rest[c][i] >> 8);
                }
            }
            return;
        }
        for (int c = 0; c < outchannels; c++) {
            const int32_t* r = rows[c];
            uint8_t* o = out + 2 * c;
            for (int i = 0; i < n; i++, o += 2 * outchannels) {
                o[0] = uint8_t(r[i]);
                o[1] = uint8_t(r[i] >> 8);
            }
        }
        return;
    }
    for (int i = 0; i < n; i++) {
        for (int c = 0; c < outchannels; c++, out += outbytes) {
            if (c < stream.channels) putsample(out, rows[c][i], outbytes);
            else std::memset(out, pcmsilence(outbytes), size_t(outbytes));
        }
    }
}

// One frame into the rows of block: header, a subframe per channel, the stereo
// decorrelation. False when the frame is refused.
bool decodeframe(int32_t* block, int32_t** rows, FrameHeader& f) {
    if (!frameheader(f)) return false;
    for (int c = 0; c < f.channels; c++) {
        rows[c] = block + size_t(c) * size_t(f.blocksize);
        bool side = (c == 0 && f.assignment == 9) || (c == 1 && (f.assignment == 8 || f.assignment == 10));
        if (!subframe(rows[c], f.blocksize, f.samplesize + side)) return false;
    }
    bytealign();
    getbits(16);  // frame CRC
    if (f.channels == 2) decorrelate(rows[0], rows[1], f.blocksize, f.assignment);
    return true;
}

// Whether the stream and the output asked for can be decoded at all.
bool decodable(int outbytes, int outchannels) {
    if (outbytes != 1 && outbytes != 2 && outbytes != 4)
        return soundrefusal.refuse("output width is not 1, 2 or 4 bytes");
    if (outchannels < 1) return soundrefusal.refuse("no output channel");
    if (stream.bitspersample > MAXBITS) return soundrefusal.refuse("samples are wider than 24 bits");
    return stream.maxblocksize > 0 || soundrefusal.refuse("maximum block size is 0 or unknown");
}

inline uint32_t bigendian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

// Reads exactly n bytes of metadata; false, with the file layer's reason or `cut`, when
// the file gives fewer.
bool readmetadata(uint8_t* p, int n, const char* cut) {
    int got = readresource(p, n);
    return got == n || soundrefusal.refuse(got < 0 ? resourceerror() : cut);
}

// The fields of STREAMINFO, and the sample rate for the caller.
void streaminfo(const uint8_t* info, int* rate) {
    stream.maxblocksize = int(bigendian(info + 2, 2));
    *rate = int(bigendian(info + 10, 3) >> 4);
    stream.channels = (info[12] >> 1 & 7) + 1;
    stream.bitspersample = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
    stream.totalsamples = bigendian(info + 14, 4);
    stream.bytespersample = (stream.bitspersample + 7) >> 3;
}

// The signature and the metadata blocks up to the last one; the file is left at the first
// frame. Only STREAMINFO is read, every other block is skipped.
bool metadata(int* rate) {
    uint8_t magic[4];
    if (!readmetadata(magic, 4, "signature is cut off")) return false;
    if (std::memcmp(magic, "fLaC", 4) != 0) return soundrefusal.refuse("no fLaC signature");
    for (;;) {
        uint8_t h[4];
        if (!readmetadata(h, 4, "metadata block header is cut off")) return false;
        uint32_t header = bigendian(h, 4);
        int length = int(header & 0xFFFFFF);
        if ((header >> 24 & 0x7F) == 0 && length >= 34) {
            uint8_t info[34];
            if (!readmetadata(info, 34, "STREAMINFO is cut off")) return false;
            streaminfo(info, rate);
            length -= 34;
        }
        if (length) seekresource(length, 1);
        if (header & 0x80000000u) return true;
    }
}

// Closes the file of a call that refuses; -1.
int refusedcall() {
    closeresource();
    return -1;
}

}  // namespace

int flacopen(const char* name, int* rate, int* bytespersample, int* channels) {
    soundrefusal.clear();
    stream = {};
    *rate = 0;
    *bytespersample = 0;
    *channels = 0;
    if (!openresource(name)) {
        soundrefusal.refuse(resourceerror());
        return -1;
    }
    if (!metadata(rate)) return refusedcall();
    *bytespersample = stream.bytespersample;
    *channels = stream.channels;
    return int(stream.totalsamples);
}

int flacdecode(void* out, int count, int outbytes, int outchannels) {
    soundrefusal.clear();
    if (count < 1) {
        closeresource();
        return 0;
    }
    if (uint32_t(count) > stream.totalsamples) count = int(stream.totalsamples);
    if (!decodable(outbytes, outchannels)) return refusedcall();
    auto* block = static_cast<int32_t*>(std::malloc(size_t(stream.maxblocksize) * size_t(stream.channels) * 4));
    if (!block) {
        soundrefusal.refuse("no memory for the block buffer");
        return refusedcall();
    }
    readerstart();
    int32_t* rows[8];
    uint8_t* dest = static_cast<uint8_t*>(out);
    size_t framebytes = size_t(outbytes) * size_t(outchannels);
    bool ok = true;
    for (int done = 0; done < count;) {
        FrameHeader f;
        ok = decodeframe(block, rows, f);
        if (!ok) break;
        int n = std::min(f.blocksize, count - done);
        output(dest, rows, n, outbytes, outchannels);
        dest += size_t(n) * framebytes;
        done += n;
    }
    std::free(block);
    closeresource();
    return ok ? 0 : -1;
}
