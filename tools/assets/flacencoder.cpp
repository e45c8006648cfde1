/*
 * Turns interleaved integer samples into a FLAC stream held in memory. flacencode writes the
 * signature and STREAMINFO with an MD5 of the samples, then cuts the input into blocks and gives
 * each its own BitWriter. Within a block, putsubframe codes one channel at a time: it forms each
 * fixedresidual, prices it with planresidual and riceparameter, and writes the cheapest form
 * through putresidual. Costs are computed without writing, so the formulas in the planners must
 * match the bits that the put functions emit. The two CRCs read the writer's finished bytes, so
 * they are valid only at byte boundaries.
 */
#include "flacencoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int BLOCKSIZE = 4096;

class BitWriter {
public:
    std::vector<uint8_t> bytes;

    // Emits the low n bits, highest first. With n = 0 it writes nothing, which Rice parameter 0
    // relies on.
    void put(uint64_t value, int n) {  // n <= 32
        for (int i = n - 1; i >= 0; i--) {
            accumulator = accumulator << 1 | (value >> i & 1);
            // Flushing at eight bits keeps the accumulator from overflowing and means bytes holds
            // complete bytes only; up to seven bits may still be pending.
            if (++count == 8) flush();
        }
    }
    // Masks to n bits of two's complement, so -3 in 4 bits becomes 1101.
    void putsigned(int64_t value, int n) { put(uint64_t(value) & ((uint64_t(1) << n) - 1), n); }
    void putunary(uint32_t zeros) {
        for (uint32_t i = 0; i < zeros; i++) put(0, 1);
        put(1, 1);
    }
    // Pads with zero bits up to the next byte boundary, and does nothing when already there.
    void align() {
        if (count) put(0, 8 - count);
    }

private:
    uint32_t accumulator = 0;
    int count = 0;
    void flush() {
        bytes.push_back(uint8_t(accumulator));
        accumulator = 0;
        count = 0;
    }
};

// Bitwise CRC-8, highest bit first, starting from zero with polynomial 0x07, as FLAC frame headers
// require.
uint8_t crc8(const uint8_t* p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Same scheme with 16 bits and polynomial 0x8005; each byte enters at the top of the register.
uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; b++) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// MD5 of the samples as little-endian bytes, which STREAMINFO carries for verification.
class Md5 {
public:
    void add(uint8_t byte) {
        block[used++] = byte;
        length++;
        if (used == 64) compress();
    }
    // Pads and closes the hash, so it can be called only once per object.
    std::array<uint8_t, 16> finish() {
        // Taken before padding, because add also counts the padding bytes in length.
        uint64_t bits = length * 8;
        add(0x80);
        while (used != 56) add(0);
        // These eight bytes fill the block from 56 to 64, so the last add runs compress and h is
        // final before the digest is read.
        for (int i = 0; i < 8; i++) add(uint8_t(bits >> (8 * i)));
        std::array<uint8_t, 16> digest;
        for (int i = 0; i < 16; i++) digest[size_t(i)] = uint8_t(h[i / 4] >> (8 * (i % 4)));
        return digest;
    }

private:
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t block[64];
    int used = 0;
    uint64_t length = 0;

    void compress() {
        static constexpr uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static constexpr int r[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
        uint32_t m[16];
        for (int i = 0; i < 16; i++) {
            // MD5 reads its words little-endian, whatever the byte order of the host.
            m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
                   uint32_t(block[4 * i + 3]) << 24;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            if (i < 16) f = (b & c) | (~b & d), g = i;
            else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else f = c ^ (b | ~d), g = (7 * i) % 16;
            uint32_t rotated = a + f + k[i] + m[g];
            // Each round of 16 steps cycles through its own four rotation amounts.
            int s = r[(i / 16) * 4 + i % 4];
            a = d;
            d = c;
            c = b;
            b += rotated << s | rotated >> (32 - s);
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        used = 0;
    }
};

// Folds signed residuals into unsigned ones so that small magnitudes stay small: 0, -1, 1, -2, 2
// become 0, 1, 2, 3, 4.
uint32_t zigzag(int64_t r) {
    return uint32_t(r < 0 ? -2 * r - 1 : 2 * r);
}

// The residual of the FIXED predictor of the given order over x.
std::vector<int64_t> fixedresidual(const int32_t* x, int n, int order) {
    std::vector<int64_t> r(size_t(n - order));
    for (int i = order; i < n; i++) {
        // Order 0 matches no case, so the prediction stays 0 and the residual is the sample
        // itself. Order 2 extends a line: after 10, 20 it predicts 30.
        int64_t p = 0;
        switch (order) {
            case 1: p = x[i - 1]; break;
            case 2: p = 2 * int64_t(x[i - 1]) - x[i - 2]; break;
            case 3: p = 3 * int64_t(x[i - 1]) - 3 * int64_t(x[i - 2]) + x[i - 3]; break;
            case 4: p = 4 * int64_t(x[i - 1]) - 6 * int64_t(x[i - 2]) + 4 * int64_t(x[i - 3]) - x[i - 4]; break;
        }
        r[size_t(i - order)] = x[i] - p;
    }
    return r;
}

// Best Rice parameter of a partition and its cost in bits (escape not used).
std::pair<int, uint64_t> riceparameter(const int64_t* r, int n) {
    std::pair<int, uint64_t> best{0, UINT64_MAX};
    // Parameter 15 is the escape marker in the 4-bit field, so the search ends at 14.
    for (int k = 0; k <= 14; k++) {
        uint64_t bits = 4;
        // Each value costs its unary quotient, a stop bit and k low bits. A residual of -3 folds
        // to 5, and with k = 1 takes 2 + 1 + 1 = 4 bits. The initial 4 is the parameter field.
        for (int i = 0; i < n; i++) bits += (zigzag(r[i]) >> k) + 1 + uint64_t(k);
        if (bits < best.second) best = {k, bits};
    }
    return best;
}

// Chooses the partition order for a residual of blocksize - order values; returns the
// order, the parameters and the total cost.
struct RicePlan {
    int partitionorder = 0;
    std::vector<int> parameters;
    // The maximum marks a plan not yet filled in, so the first real candidate wins.
    uint64_t bits = UINT64_MAX;
};

RicePlan planresidual(const std::vector<int64_t>& r, int blocksize, int order) {
    RicePlan best;
    for (int p = 0; p <= 8; p++) {
        // Partitions must divide the block evenly, and the first must keep at least one residual
        // after losing order warm-up samples. A block of 1000 stops after p = 3, since 16 does not
        // divide it. Larger p would fail too, hence break.
        if (blocksize % (1 << p) || (blocksize >> p) <= order) break;
        RicePlan plan;
        plan.partitionorder = p;
        // The 2-bit coding method and 4-bit partition order that putresidual writes first.
        plan.bits = 6;
        size_t at = 0;
        for (int k = 0; k < (1 << p); k++) {
            int n = (blocksize >> p) - (k == 0 ? order : 0);
            auto [param, bits] = riceparameter(r.data() + at, n);
            plan.parameters.push_back(param);
            plan.bits += bits;
            at += size_t(n);
        }
        if (plan.bits < best.bits) best = plan;
    }
    return best;
}

// The plan must come from this same residual, blocksize and order, because partition lengths are
// recomputed here rather than stored.
void putresidual(BitWriter& w, const std::vector<int64_t>& r, const RicePlan& plan, int blocksize, int order) {
    w.put(0, 2);  // Rice coding with 4-bit parameters
    w.put(uint32_t(plan.partitionorder), 4);
    size_t at = 0;
    for (int k = 0; k < (1 << plan.partitionorder); k++) {
        int n = (blocksize >> plan.partitionorder) - (k == 0 ? order : 0);
        int param = plan.parameters[size_t(k)];
        w.put(uint32_t(param), 4);
        for (int i = 0; i < n; i++) {
            uint32_t u = zigzag(r[at++]);
            w.putunary(u >> param);
            w.put(u & ((1u << param) - 1), param);
        }
    }
}

void putsubframe(BitWriter& w, const int32_t* x, int n, int bits) {
    // Also catches a block of one sample, so the predictor search below sees at least two.
    if (std::all_of(x, x + n, [&](int32_t v) { return v == x[0]; })) {
        w.put(0, 8);  // CONSTANT
        w.putsigned(x[0], bits);
        return;
    }
    int bestorder = -1;
    RicePlan bestplan;
    // The 8-bit subframe header is left out of every total, as all the forms share it.
    uint64_t bestbits = uint64_t(n) * uint64_t(bits);  // VERBATIM
    for (int order = 0; order <= 4 && order < n; order++) {
        RicePlan plan = planresidual(fixedresidual(x, n, order), n, order);
        uint64_t total = plan.bits + uint64_t(order) * uint64_t(bits);
        // The strict comparison leaves ties with VERBATIM or the lower order.
        if (plan.bits != UINT64_MAX && total < bestbits) {
            bestbits = total;
            bestorder = order;
            bestplan = plan;
        }
    }
    if (bestorder < 0) {
        w.put(1 << 1, 8);  // VERBATIM
        for (int i = 0; i < n; i++) w.putsigned(x[i], bits);
        return;
    }
    w.put(uint32_t(8 + bestorder) << 1, 8);  // FIXED
    // Warm-up samples go out unpredicted, since the decoder needs them to start the predictor.
    for (int i = 0; i < bestorder; i++) w.putsigned(x[i], bits);
    putresidual(w, fixedresidual(x, n, bestorder), bestplan, n, bestorder);
}

// The frame number in the UTF-8-like code of frame headers.
void putframenumber(BitWriter& w, uint32_t number) {
    if (number < 0x80) {
        w.put(number, 8);
        return;
    }
    int extra = number < 0x800 ? 1 : number < 0x10000 ? 2 : number < 0x200000 ? 3 : number < 0x4000000 ? 4 : 5;
    // The lead byte has extra + 1 high ones and a zero, then the top bits of the number; six bits
    // follow in each later byte. Frame 300 gives C4 AC.
    w.put((0xFF00u >> (extra + 1) & 0xFF) | (number >> (6 * extra)), 8);
    for (int i = extra - 1; i >= 0; i--) w.put(0x80 | (number >> (6 * i) & 0x3F), 8);
}

int samplesizecode(int bits) {
    switch (bits) {
        case 8: return 1;
        case 12: return 2;
        case 16: return 4;
        case 20: return 5;
        case 24: return 6;
        default: return 0;
    }
}

// The index in the table is the code itself, so the order of entries must not change.
int ratecode(int rate) {
    static constexpr int rates[] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    for (int k = 1; k < 12; k++) {
        if (rates[k] == rate) return k;
    }
    return 0;  // from STREAMINFO
}

}  // namespace

std::vector<uint8_t> flacencode(const std::vector<int32_t>& samples, int channels, int bits, int rate) {
    size_t frames = samples.size() / size_t(channels);
    std::vector<uint8_t> out{'f', 'L', 'a', 'C'};
    BitWriter info;
    info.put(0x80, 8);  // last metadata block, STREAMINFO
    // Body length in bytes; the fields from here through the MD5 must add up to exactly 34.
    info.put(34, 24);
    info.put(BLOCKSIZE, 16);
    info.put(BLOCKSIZE, 16);
    info.put(0, 24);  // frame sizes unknown
    info.put(0, 24);
    info.put(uint32_t(rate), 20);
    info.put(uint32_t(channels - 1), 3);
    info.put(uint32_t(bits - 1), 5);
    // The frame count is a 36-bit field, split because put takes at most 32 bits.
    info.put(uint32_t(uint64_t(frames) >> 32), 4);
    info.put(uint32_t(frames), 32);
    Md5 md5;
    int bytes = (bits + 7) / 8;
    for (int32_t v : samples) {
        // Low byte first, in the fewest whole bytes that hold a sample; a 12-bit sample is hashed
        // as two sign-extended bytes.
        for (int i = 0; i < bytes; i++) md5.add(uint8_t(uint32_t(v) >> (8 * i)));
    }
    for (uint8_t b : md5.finish()) info.put(b, 8);
    out.insert(out.end(), info.bytes.begin(), info.bytes.end());

    std::vector<int32_t> channel(BLOCKSIZE);
    for (size_t first = 0, number = 0; first < frames; first += BLOCKSIZE, number++) {
        int n = int(std::min<size_t>(BLOCKSIZE, frames - first));
        // A fresh writer per frame makes both CRCs start at this frame's sync code.
        BitWriter w;
        w.put(0xFFF8, 16);  // sync, fixed block size
        w.put(7, 4);        // block size - 1 follows in 16 bits
        w.put(uint32_t(ratecode(rate)), 4);
        w.put(uint32_t(channels - 1), 4);
        w.put(uint32_t(samplesizecode(bits)), 3);
        w.put(0, 1);
        // Counts blocks rather than samples, as the fixed block size flag in the sync word
        // demands.
        putframenumber(w, uint32_t(number));
        w.put(uint32_t(n - 1), 16);
        // The header fields add up to whole bytes here, so the CRC covers all of them.
        w.put(crc8(w.bytes.data(), w.bytes.size()), 8);
        for (int c = 0; c < channels; c++) {
            for (int i = 0; i < n; i++) channel[size_t(i)] = samples[(first + size_t(i)) * size_t(channels) + size_t(c)];
            putsubframe(w, channel.data(), n, bits);
        }
        // Subframes can end mid-byte, so padding must come before the CRC-16, which covers the
        // whole frame including the padding.
        w.align();
        w.put(crc16(w.bytes.data(), w.bytes.size()), 16);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}
