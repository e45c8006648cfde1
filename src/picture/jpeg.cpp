// The JPEG decoder: the Huffman-coded processes of ITU-T T.81 with 8-bit samples, that is
// baseline and extended sequential frames (SOF0, SOF1) and progressive ones (SOF2) with
// spectral selection and successive approximation. A sequential picture is decoded and
// written one MCU at a time with no picture-sized memory; a progressive one collects its
// coefficients in a buffer allocated for the purpose, written out and freed when the data
// end. The inverse DCT is the Arai-Agui-Nakajima factorisation in 32-bit fixed point, its
// scale factors folded into the quantisation tables when DQT is read; colour conversion
// is by table, with each chroma sample repeated over the pixels it covers.
//
// Bounds: every header field is checked against its segment and the data before it is
// read; the entropy reader never passes the end of the data or a marker (it reads zero
// bits from there on). Frames that do not fit the fixed tables are refused with -1: more
// than 4 components, sampling factors other than 1, 2, 4 and 8, components after the
// first sampled other than 1 x 1, more than 10 blocks in an MCU, table numbers above 3,
// and sample precisions other than 8 bits. Arithmetic-coded, lossless and hierarchical
// frames are skipped like any other segment, so their first scan finds no frame and
// fails. Every refusal records the check that fired (pictureerror). Damaged or cut
// entropy data do not fail: decoding goes as far as the data go, and nothing is ever
// written outside the destination.
#include "picture/jpeg.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "picture/decoders.h"
#include "picture/picture.h"
#include "resource/bytes.h"

#ifdef __SSE2__
bool jpegsimd = true;
#else
bool jpegsimd = false;
#endif

namespace {

constexpr int MAXCOMPONENTS = 4;
constexpr int MAXBLOCKS = 10;  // blocks in one MCU
// A progressive picture whose coefficients would need more than this is refused like a
// failed allocation: far beyond any picture the game can use.
constexpr int64_t MAXCOEFFICIENTBYTES = int64_t{1} << 30;

struct JpegComponent {
    int id;
    int hlog, vlog;  // sampling factors as base-2 logarithms
    int quant;       // quantisation table number
    int dctable, actable;  // of the current scan
    int32_t predictor;
    int mcuoffset;         // first of its blocks in the MCU buffer
    int blocksacross;      // progressive: blocks of the grid padded to whole MCUs
    int16_t* coefficients; // progressive: blocksacross x (rows) blocks of 64, zig-zag order
};

struct HuffmanTable {
    uint8_t symbols[256];
    int symbolcount;
    uint16_t lookup[1024];  // length << 8 | symbol, indexed by the next 10 bits
    int filled;             // lookup entries [0, filled) hold codes of up to 10 bits
    int32_t bound[17];      // per length: the first code beyond the codes of that length
    int32_t offset[17];     // per length: symbol index minus code
    // For AC tables, the entries of the lookup whose code and value bits both fit in the
    // 10 bits: value << 16 | run << 8 | code and value length; 0 for the others.
    int32_t fastac[1024];
};

// The entropy-coded data: a 64-bit window with the next bits at the top, topped up eight
// bytes at a time where none of them is FF, else one byte at a time. A stuffed FF 00
// gives the byte FF; at a marker or the end of the data the reader stops and supplies
// zero bits, counted in `padding`: they are the last bits ever put in the window, so the
// real bits left are bits - padding (when positive), and the scan knows when the real
// data are used up.
struct BitReader {
    const uint8_t* position;
    const uint8_t* start;  // where the current run of data began (a scan or a restart)
    const uint8_t* end;
    uint64_t window;
    int bits;
    int padding;
};

struct JpegState {
    bool tablesready;
    uint8_t clamptable[1024];
    uint32_t clampblue[1024], clampgreen[1024], clampred[1024];  // the red one carries alpha
    int32_t crtored[2048], crtogreen[2048], cbtogreen[2048], cbtoblue[2048];

    // Frame.
    int width, height, componentcount;
    JpegComponent components[MAXCOMPONENTS];
    int hmaxlog, vmaxlog;
    int mcuswide, mcushigh;
    int32_t quant[4][64];  // natural order, scaled for the AAN IDCT
    HuffmanTable huffman[8];  // DC tables 0..3, AC tables 4..7
    int restartinterval;

    // Destination.
    uint8_t* base;
    int64_t pitch;
    int destwidth, destheight, xoffset, yoffset;
    int64_t visibleright, visiblebottom;  // destination bounds of the picture's pixels

    // Current scan.
    int scancount;
    JpegComponent* scan[MAXCOMPONENTS];
    int ss, se, ah, al;
    int eobrun;
    int restartsleft;
    int expectedrestart;

    // What jpegwritemcu reads: the luma blocks (lumawide x lumahigh of them) first in the
    // MCU buffer, then the chroma blocks it points at, and the chroma subsampling.
    int lumawide, lumahigh;
    const int32_t* cb;
    const int32_t* cr;
    int chromahlog, chromavlog;

    // Up to 10 blocks, then two that stay zero: the chroma of a grey picture.
    alignas(16) int32_t mcu[MAXBLOCKS + 2][64];
    int16_t* coefficientbuffer;
};

JpegState jpeg;

// Zig-zag order: for each zig-zag position its natural position (row * 8 + column), and
// the row, which is the bit it sets in an IDCT row mask. Made by walking the
// anti-diagonals in alternating directions.
struct ZigZag {
    uint8_t natural[64];
    uint8_t row[64];
};

constexpr ZigZag makezigzag() {
    ZigZag z{};
    int k = 0;
    for (int d = 0; d < 15; d++)
        for (int i = 0; i <= d; i++) {
            const int row = d % 2 ? i : d - i, column = d - row;
            if (row > 7 || column > 7) continue;
            z.natural[k] = static_cast<uint8_t>(row * 8 + column);
            z.row[k] = static_cast<uint8_t>(row);
            k++;
        }
    return z;
}

constexpr ZigZag zigzag = makezigzag();

// Signed arithmetic that wraps, as the fixed-point stages do on damaged data.
inline int32_t wrapadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapmul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrapshl(int32_t a, int s) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
}

// ---- Tables -------------------------------------------------------------------------

void buildtables() {
    for (int i = 0; i < 1024; i++) {
        // The low 10 bits of a sample before the level shift, read as -512..511.
        const int value = (i ^ 512) - 512 + 128;
        jpeg.clamptable[i] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        jpeg.clampblue[i] = jpeg.clamptable[i];
        jpeg.clampgreen[i] = uint32_t{jpeg.clamptable[i]} << 8;
        jpeg.clampred[i] = 0xFF000000u | uint32_t{jpeg.clamptable[i]} << 16;
    }
    // Index i stands for a chroma value of (i - 1024) / 4; the coefficients are 1.402,
    // 0.71414, 0.34414 and 1.772 in units of 2^20, which puts the products in the 2^22
    // per level of the IDCT's output.
    for (int i = 0; i < 2048; i++) {
        jpeg.crtored[i] = (i - 1024) * 1470104;
        jpeg.crtogreen[i] = (i - 1024) * -748830;
        jpeg.cbtogreen[i] = (i - 1024) * -360857;
        jpeg.cbtoblue[i] = (i - 1024) * 1858077;
    }
    std::memset(jpeg.mcu[MAXBLOCKS], 0, 2 * sizeof jpeg.mcu[0]);  // nothing writes them
    jpeg.tablesready = true;
}

// ---- Segments -----------------------------------------------------------------------

// The destination bounds of the picture's pixels: columns below visibleright, rows below
// visiblebottom (and neither below 0).
void visiblerectangle() {
    const int64_t right = int64_t{jpeg.xoffset} + jpeg.width, bottom = int64_t{jpeg.yoffset} + jpeg.height;
    jpeg.visibleright = right < jpeg.destwidth ? right : jpeg.destwidth;
    jpeg.visiblebottom = bottom < jpeg.destheight ? bottom : jpeg.destheight;
}

// The frame header (SOF0, SOF1, SOF2): size and components. -1 for a frame the tables
// cannot hold.
int readframe(const uint8_t* p, int length) {
    if (length < 6) return refusepicture("SOF segment is too short");
    // 12-bit samples would overflow the 8-bit stages.
    if (p[0] != 8) return refusepicture("SOF sample precision is not 8 bits");
    const int count = p[5];
    if (count > MAXCOMPONENTS) return refusepicture("SOF has more than 4 components");
    if (length < 6 + 3 * count) return refusepicture("SOF component list is cut off");
    jpeg.height = static_cast<int>(be16(p + 1));
    jpeg.width = static_cast<int>(be16(p + 3));
    jpeg.componentcount = count;
    jpeg.hmaxlog = jpeg.vmaxlog = 0;
    int blocks = 0;
    for (int i = 0; i < count; i++) {
        const uint8_t* c = p + 6 + 3 * i;
        JpegComponent& component = jpeg.components[i];
        auto log2of = [](int factor) {
            return factor == 1 ? 0 : factor == 2 ? 1 : factor == 4 ? 2 : factor == 8 ? 3 : -1;
        };
        component.id = c[0];
        component.hlog = log2of(c[1] >> 4);
        component.vlog = log2of(c[1] & 15);
        component.quant = c[2];
        if (component.hlog < 0 || component.vlog < 0) return refusepicture("SOF sampling factor is not 1, 2, 4 or 8");
        if (component.quant > 3) return refusepicture("SOF quantisation table number is above 3");
        if (i > 0 && (component.hlog || component.vlog))
            return refusepicture("SOF samples a component after the first other than 1 x 1");
        component.mcuoffset = blocks;
        blocks += 1 << (component.hlog + component.vlog);
        if (blocks > MAXBLOCKS) return refusepicture("SOF needs more than 10 blocks in an MCU");
        if (component.hlog > jpeg.hmaxlog) jpeg.hmaxlog = component.hlog;
        if (component.vlog > jpeg.vmaxlog) jpeg.vmaxlog = component.vlog;
    }
    const int mcuwidth = 8 << jpeg.hmaxlog, mcuheight = 8 << jpeg.vmaxlog;
    jpeg.mcuswide = (jpeg.width + mcuwidth - 1) / mcuwidth;
    jpeg.mcushigh = (jpeg.height + mcuheight - 1) / mcuheight;
    visiblerectangle();
    return 0;
}

int32_t extend(int value, int size) {
    return size && value < 1 << (size - 1) ? value - ((1 << size) - 1) : value;
}

// The run/size symbols with short codes and short values, decoded whole from the
// lookup's 10 bits. Only AC tables use them; building them for DC tables costs nothing.
void buildfastac(HuffmanTable& table) {
    for (int e = 0; e < 1024; e++) {
        table.fastac[e] = 0;
        if (e >= table.filled) continue;
        const int length = table.lookup[e] >> 8, symbol = table.lookup[e] & 255;
        const int run = symbol >> 4, size = symbol & 15;
        if (size == 0 || length + size > 10) continue;
        const int32_t value = extend((e >> (10 - length - size)) & ((1 << size) - 1), size);
        table.fastac[e] = wrapshl(value, 16) | run << 8 | (length + size);
    }
}

// One or more Huffman tables (DHT). Codes are canonical (T.81 Annex C): codes of up to 10
// bits fill the lookup from entry 0 upward, and every length keeps the bound and offset
// that the slow path walks. Tables whose codes overflow their length stay safe: the
// lookup stops at its end and the slow path checks every symbol index.
int readhuffman(const uint8_t* p, int length) {
    int at = 0;
    while (at < length) {
        if (length - at < 17) return refusepicture("DHT code counts are cut off");
        const int tableclass = p[at] >> 4, number = p[at] & 15;
        if (tableclass > 1) return refusepicture("DHT table class is neither DC nor AC");
        if (number > 3) return refusepicture("DHT table number is above 3");
        const uint8_t* counts = p + at + 1;
        int total = 0;
        for (int i = 0; i < 16; i++) total += counts[i];
        if (total > 256) return refusepicture("DHT table has more than 256 codes");
        if (length - at - 17 < total) return refusepicture("DHT symbols are cut off");
        HuffmanTable& table = jpeg.huffman[tableclass * 4 + number];
        std::memcpy(table.symbols, p + at + 17, total);
        table.symbolcount = total;
        int32_t code = 0;
        int index = 0, filled = 0;
        for (int bitlength = 1; bitlength <= 16; bitlength++) {
            const int count = counts[bitlength - 1];
            table.offset[bitlength] = index - code;
            for (int i = 0; i < count; i++, code++, index++) {
                if (bitlength > 10) continue;
                const int64_t first = int64_t{code} << (10 - bitlength);
                const int64_t span = int64_t{1} << (10 - bitlength);
                for (int64_t e = first; e < first + span && e < 1024; e++)
                    table.lookup[e] = static_cast<uint16_t>(bitlength << 8 | table.symbols[index]);
                if (first + span > filled) filled = static_cast<int>(first + span < 1024 ? first + span : 1024);
            }
            table.bound[bitlength] = code;
            code <<= 1;
        }
        table.filled = filled;
        buildfastac(table);
        at += 17 + total;
    }
    return 0;
}

// One or more quantisation tables (DQT), stored in natural order and scaled for the AAN
// IDCT: q x 2^19 x s(column) x s(row), s(0) = 1 and s(k) = sqrt(2) cos(k pi / 16), the
// factors applied as 8.24 fixed-point multipliers.
int readquant(const uint8_t* p, int length) {
    static int64_t factor[8];
    if (!factor[1])
        for (int k = 1; k < 8; k++) factor[k] = std::llround(std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16) * 16777216.0);
    int at = 0;
    while (at < length) {
        const int precision = p[at] >> 4, number = p[at] & 15;
        if (precision > 1) return refusepicture("DQT precision is neither 8 nor 16 bits");
        if (number > 3) return refusepicture("DQT table number is above 3");
        const int size = precision ? 128 : 64;
        if (length - at - 1 < size) return refusepicture("DQT table is cut off");
        const uint8_t* entries = p + at + 1;
        for (int k = 0; k < 64; k++) {
            const uint32_t q = precision ? be16(entries + 2 * k) : entries[k];
            const int natural = zigzag.natural[k], row = natural >> 3, column = natural & 7;
            int32_t value = static_cast<int32_t>(q << 19);
            if (column) value = static_cast<int32_t>((value * factor[column]) >> 24);
            if (row) value = static_cast<int32_t>((value * factor[row]) >> 24);
            jpeg.quant[number][natural] = value;
        }
        at += 1 + size;
    }
    return 0;
}

// ---- Entropy-coded data -------------------------------------------------------------

void readerstart(BitReader& r, const uint8_t* position) {
    r.position = r.start = position;
    r.window = 0;
    r.bits = 0;
    r.padding = 0;
}

// Byte by byte, through stuffed bytes and up to a marker or the end of the data. The
// reader goes in and out by value, so that the decoding loops can keep it in registers.
[[gnu::noinline]] BitReader fillslow(BitReader r) {
    while (r.bits <= 56) {
        uint64_t byte = 0;
        if (r.position < r.end && *r.position != 0xFF) {
            byte = *r.position++;
        } else if (r.end - r.position >= 2 && r.position[1] == 0) {
            byte = 0xFF;  // stuffed
            r.position += 2;
        } else {
            // A marker, or the end of the data. Past 128 the count stays: more than the
            // window holds either way.
            r.padding = r.padding < 128 ? r.padding + 8 : 128;
        }
        r.window |= byte << (56 - r.bits);
        r.bits += 8;
    }
    return r;
}

// Makes sure of 32 bits, enough for a symbol and its value, by topping the window up to
// at least 57.
inline void fill(BitReader& r) {
    if (r.bits >= 32) return;
    if (r.end - r.position >= 8) {
        uint64_t next;
        std::memcpy(&next, r.position, 8);
        if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
        const uint64_t inverse = ~next;  // a zero byte where next has FF
        if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {
            const int n = (64 - r.bits) >> 3;  // whole bytes that fit, 1..8
            r.window |= (n == 8 ? next : next & ~(~uint64_t{0} >> (8 * n))) >> r.bits;
            r.bits += 8 * n;
            r.position += n;
            return;
        }
    }
    r = fillslow(r);
}

inline void consume(BitReader& r, int n) {
    r.window <<= n;
    r.bits -= n;
}

// n bits (0..16) as an unsigned value, from a window the caller has filled.
inline int takebits(BitReader& r, int n) {
    if (n == 0) return 0;
    const int value = static_cast<int>(r.window >> (64 - n));
    consume(r, n);
    return value;
}

inline int getbits(BitReader& r, int n) {
    fill(r);
    return takebits(r, n);
}

// n bits (0..16) sign-extended the T.81 way (values below 2^(n-1) stand for negatives),
// from a window the caller has filled.
inline int32_t takevalue(BitReader& r, int n) {
    return extend(takebits(r, n), n);
}

}  // namespace

// The codes longer than the 10-bit lookup: extend the code one bit per length until it
// lies below that length's bound. A code not found in 16 bits reads as symbol 0 taking
// 16 bits, so that damaged data keep moving.
void jpeghuffmanslow(int slot, int bitcount, uint32_t buffer, int* symbol, int* length) {
    const HuffmanTable& table = jpeg.huffman[slot];
    (void)bitcount;  // the window always holds at least 16 bits here
    for (int n = 1; n <= 16; n++) {
        const int32_t code = static_cast<int32_t>(buffer >> (32 - n));
        if (code < table.bound[n]) {
            const int32_t index = code + table.offset[n];
            if (index >= 0 && index < table.symbolcount) {
                *symbol = table.symbols[index];
                *length = n;
                return;
            }
        }
    }
    *symbol = 0;
    *length = 16;
}

namespace {

inline int decodesymbol(BitReader& r, int slot) {
    fill(r);
    const HuffmanTable& table = jpeg.huffman[slot];
    const uint32_t peek = static_cast<uint32_t>(r.window >> 54);
    int symbol, length;
    if (static_cast<int>(peek) < table.filled) {
        symbol = table.lookup[peek] & 255;
        length = table.lookup[peek] >> 8;
    } else {
        jpeghuffmanslow(slot, r.bits, static_cast<uint32_t>(r.window >> 32), &symbol, &length);
    }
    consume(r, length);
    return symbol;
}

// True when the real data of the scan are used up: only zero bits supplied past a marker
// or the end remain. Within a restart interval, a restart marker reached early is waited
// for (the blocks up to it read zeros), so that decoding picks up after it.
bool scanexhausted(BitReader& r) {
    fill(r);
    if (r.bits - r.padding > 0) return false;
    const bool atrestart =
        r.end - r.position >= 2 && r.position[0] == 0xFF && r.position[1] >= 0xD0 && r.position[1] <= 0xD7;
    return !(jpeg.restartinterval && atrestart);
}

// Moves the read position back over the whole bytes still unread in the window, to the
// byte after the last one the decoder used. A stuffed FF 00 counts as one byte.
const uint8_t* unreadposition(const BitReader& r) {
    const uint8_t* p = r.position;
    for (int n = (r.bits - r.padding) / 8; n > 0 && p > r.start; n--)
        p -= p - r.start >= 2 && p[-1] == 0 && p[-2] == 0xFF ? 2 : 1;
    return p;
}

// At the end of a restart interval: drop the bits left, consume the expected RSTn marker
// when it is there (a missing one does not stop decoding), reset the predictors.
void restart(BitReader& r) {
    const uint8_t* p = unreadposition(r);
    const uint8_t* end = r.end;
    if (end - p >= 2 && p[0] == 0xFF && p[1] == 0xD0 + jpeg.expectedrestart) p += 2;
    jpeg.expectedrestart = (jpeg.expectedrestart + 1) & 7;
    readerstart(r, p);
    for (JpegComponent& c : jpeg.components) c.predictor = 0;
    jpeg.eobrun = 0;
    jpeg.restartsleft = jpeg.restartinterval;
}

// The AC first pass shared by both modes, positions ss..se: calls store(k, value) for
// every coefficient it reads, and handles runs and end-of-band runs.
template <class Store>
inline void acfirst(BitReader& r, int actable, Store store) {
    if (jpeg.eobrun > 0) {
        jpeg.eobrun--;
        return;
    }
    const int32_t* fastac = jpeg.huffman[actable].fastac;
    const int se = jpeg.se;  // a local: the stores of coefficients could alias the state
    for (int k = jpeg.ss > 1 ? jpeg.ss : 1; k <= se; k++) {
        fill(r);
        const int32_t fast = fastac[r.window >> 54];
        if (fast) {
            consume(r, fast & 31);
            k += (fast >> 8) & 15;
            if (k > se) break;
            store(k, fast >> 16);
            continue;
        }
        const int symbol = decodesymbol(r, actable);
        const int run = symbol >> 4, size = symbol & 15;
        if (size) {
            k += run;
            const int32_t value = takevalue(r, size);
            if (k > se) break;  // damaged: a run past the band
            store(k, value);
        } else if (run == 15) {
            k += 15;
        } else {
            jpeg.eobrun = (1 << run) + takebits(r, run) - 1;
            break;
        }
    }
}

int dccategory(BitReader& r, int table) {
    const int category = decodesymbol(r, table);
    return category > 16 ? 16 : category;
}

inline void clearblock(int32_t* block) {
#ifdef __SSE2__
    // Sixteen stores: the compiler would otherwise turn the loop into a memset call,
    // which costs more than that to start for 256 bytes.
    __m128i zero = _mm_setzero_si128();
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(zero));  // hides the constant from that rewrite
#endif
    for (int i = 0; i < 16; i++) _mm_store_si128(reinterpret_cast<__m128i*>(block) + i, zero);
#else
    std::memset(block, 0, 64 * sizeof(int32_t));
#endif
}

// One block of a sequential scan: decoded, dequantised, transformed.
void sequentialblock(BitReader& r, JpegComponent& c, int32_t* block) {
    const int32_t* q = jpeg.quant[c.quant];
    clearblock(block);
    c.predictor = wrapadd(c.predictor, takevalue(r, dccategory(r, c.dctable)));
    block[0] = wrapmul(c.predictor, q[0]);
    int rowmask = 1;
    acfirst(r, c.actable + 4, [&](int k, int32_t value) {
        const int natural = zigzag.natural[k];
        block[natural] = wrapmul(value, q[natural]);
        rowmask |= 1 << zigzag.row[k];
    });
    jpegidct(block, rowmask);
}

// One block of a progressive scan, into its coefficients (zig-zag order).
void progressiveblock(BitReader& r, JpegComponent& c, int16_t* coefficients) {
    const int al = jpeg.al;
    if (jpeg.ss == 0) {
        if (jpeg.ah == 0) {
            c.predictor = wrapadd(c.predictor, takevalue(r, dccategory(r, c.dctable)));
            coefficients[0] = static_cast<int16_t>(wrapshl(c.predictor, al));
        } else if (getbits(r, 1)) {
            coefficients[0] = static_cast<int16_t>(coefficients[0] | 1 << al);
        }
    }
    if (jpeg.se == 0) return;
    if (jpeg.ah == 0) {
        acfirst(r, c.actable + 4, [&](int k, int32_t value) { coefficients[k] = static_cast<int16_t>(wrapshl(value, al)); });
        return;
    }

    // Successive approximation (T.81 G.1.2.3): a new coefficient is +-(1 << al), and
    // every non-zero coefficient passed over takes a correction bit that moves it away
    // from zero by 1 << al.
    const int positive = 1 << al, negative = -positive;
    auto refine = [&](int k) {
        const int coefficient = coefficients[k];
        if (getbits(r, 1) && (coefficient & positive) == 0)
            coefficients[k] = static_cast<int16_t>(coefficient + (coefficient >= 0 ? positive : negative));
    };
    int k = jpeg.ss > 1 ? jpeg.ss : 1;
    if (jpeg.eobrun == 0) {
        for (; k <= jpeg.se; k++) {
            const int symbol = decodesymbol(r, c.actable + 4);
            int run = symbol >> 4;
            int value = 0;
            if (symbol & 15) {
                value = getbits(r, 1) ? positive : negative;
            } else if (run != 15) {
                jpeg.eobrun = (1 << run) + takebits(r, run);
                break;
            }
            // Skip `run` zero coefficients (refining the non-zero ones on the way) and
            // place the new one at the next zero.
            for (; k <= jpeg.se; k++) {
                if (coefficients[k]) {
                    refine(k);
                } else if (run-- == 0) {
                    break;
                }
            }
            if (value && k <= jpeg.se) coefficients[k] = static_cast<int16_t>(value);
        }
    }
    if (jpeg.eobrun > 0) {
        for (; k <= jpeg.se; k++) {
            // Past the non-zero coefficients, whole groups of four zeros at a time.
            uint64_t four;
            while ((k & 3) == 0 && k + 3 <= jpeg.se && (std::memcpy(&four, coefficients + k, sizeof four), four == 0))
                k += 4;
            if (k > jpeg.se) break;
            if (coefficients[k]) refine(k);
        }
        jpeg.eobrun--;
    }
}

}  // namespace

// ---- Inverse DCT --------------------------------------------------------------------

namespace {

// The AAN multipliers as the high 32 bits of a 64-bit product, shifted back up:
// 1.414213562, 1.847759065, 2.613125930 and 1.082392200.
constexpr int32_t C1414 = 0x5A827980, C1847 = 0x7641AF40, C2613 = 0x539EBA40, C1082 = 0x4545EA00;

// One lane of the transform: 32-bit values that wrap.
struct PlainLane {
    using Value = int32_t;
    static int32_t add(int32_t a, int32_t b) { return wrapadd(a, b); }
    static int32_t sub(int32_t a, int32_t b) { return wrapsub(a, b); }
    template <int32_t c, int shift>
    static int32_t scale(int32_t x) {
        return wrapshl(static_cast<int32_t>((int64_t{x} * c) >> 32), shift);
    }
};

// The 8-point AAN IDCT on p[0], p[stride], ... p[7 stride], in place, for one lane type
// (plain values, or four of them in an SSE2 register).
template <class Lane, int stride>
[[gnu::always_inline]] inline void idct8(typename Lane::Value* p) {
    using V = typename Lane::Value;
    auto add = Lane::add;
    auto sub = Lane::sub;
    // Even part, from inputs 0, 2, 4, 6.
    const V tmp10 = add(p[0], p[4 * stride]), tmp11 = sub(p[0], p[4 * stride]);
    const V tmp13 = add(p[2 * stride], p[6 * stride]);
    const V tmp12 = sub(Lane::template scale<C1414, 2>(sub(p[2 * stride], p[6 * stride])), tmp13);
    const V even0 = add(tmp10, tmp13), even3 = sub(tmp10, tmp13);
    const V even1 = add(tmp11, tmp12), even2 = sub(tmp11, tmp12);

    // Odd part, from inputs 1, 3, 5, 7.
    const V z13 = add(p[5 * stride], p[3 * stride]), z10 = sub(p[5 * stride], p[3 * stride]);
    const V z11 = add(p[1 * stride], p[7 * stride]), z12 = sub(p[1 * stride], p[7 * stride]);
    const V odd7 = add(z11, z13);
    const V tmp21 = Lane::template scale<C1414, 2>(sub(z11, z13));
    const V z5 = Lane::template scale<C1847, 2>(add(z10, z12));
    const V tmp20 = sub(Lane::template scale<C1082, 2>(z12), z5);
    const V tmp22 = sub(z5, Lane::template scale<C2613, 3>(z10));
    const V odd6 = sub(tmp22, odd7);
    const V odd5 = sub(tmp21, odd6);
    const V odd4 = add(tmp20, odd5);

    p[0] = add(even0, odd7);
    p[7 * stride] = sub(even0, odd7);
    p[1 * stride] = add(even1, odd6);
    p[6 * stride] = sub(even1, odd6);
    p[2 * stride] = add(even2, odd5);
    p[5 * stride] = sub(even2, odd5);
    p[4 * stride] = add(even3, odd4);
    p[3 * stride] = sub(even3, odd4);
}

void idctplain(int32_t* block, int rowmask) {
    for (int row = 0; row < 8; row++)
        if (rowmask & (1 << row)) idct8<PlainLane, 1>(block + 8 * row);
    for (int column = 0; column < 8; column++) idct8<PlainLane, 8>(block + column);
}

#ifdef __SSE2__
// Four lanes at a time. The high half of the signed product comes from the unsigned one
// (SSE2 has only that): for a positive constant c, the signed high half is the unsigned
// one minus c where x is negative.
struct Sse2Lane {
    using Value = __m128i;
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    template <int32_t c, int shift>
    static __m128i scale(__m128i x) {
        const __m128i constant = _mm_set1_epi32(c);
        const __m128i even = _mm_mul_epu32(x, constant);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), constant);
        const __m128i high =
            _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
        const __m128i product = _mm_sub_epi32(high, _mm_and_si128(_mm_srai_epi32(x, 31), constant));
        return _mm_slli_epi32(product, shift);
    }
};

// Transposes the 8 x 8 block held as v[2 row + half].
inline void transpose8(__m128i* v) {
    auto transpose4 = [](__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
        const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
        const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
        a = _mm_unpacklo_epi64(ab0, cd0);
        b = _mm_unpackhi_epi64(ab0, cd0);
        c = _mm_unpacklo_epi64(ab1, cd1);
        d = _mm_unpackhi_epi64(ab1, cd1);
    };
    transpose4(v[0], v[2], v[4], v[6]);
    transpose4(v[9], v[11], v[13], v[15]);
    transpose4(v[1], v[3], v[5], v[7]);
    transpose4(v[8], v[10], v[12], v[14]);
    for (int i = 0; i < 4; i++) {
        const __m128i t = v[2 * i + 1];
        v[2 * i + 1] = v[2 * i + 8];
        v[2 * i + 8] = t;
    }
}

// Rows first (as columns of the transposed block), then columns: the order of the plain
// transform, so every intermediate value is the same. The rows left out by the mask are
// zero and stay zero either way.
void idctsse2(int32_t* block, int rowmask) {
    __m128i v[16];
    for (int i = 0; i < 16; i++) v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block) + i);
    // v[2 row + half]: the eight rows of one half are two registers apart.
    transpose8(v);
    idct8<Sse2Lane, 2>(v);
    if (rowmask & 0xF0) idct8<Sse2Lane, 2>(v + 1);  // rows 4 to 7, zero in and out otherwise
    transpose8(v);
    idct8<Sse2Lane, 2>(v);
    idct8<Sse2Lane, 2>(v + 1);
    for (int i = 0; i < 16; i++) _mm_store_si128(reinterpret_cast<__m128i*>(block) + i, v[i]);
}
#endif

}  // namespace

void jpegidct(int32_t* block, int rowmask) {
    if (rowmask == 1) {
        // Only the first row holds coefficients: after its pass every column has a value
        // in its first row alone, which the column pass copies to all eight rows.
        idct8<PlainLane, 1>(block);
        for (int row = 1; row < 8; row++) std::memcpy(block + 8 * row, block, 8 * sizeof(int32_t));
        return;
    }
#ifdef __SSE2__
    if (jpegsimd && (reinterpret_cast<uintptr_t>(block) & 15) == 0) {
        idctsse2(block, rowmask);
        return;
    }
#endif
    idctplain(block, rowmask);
}

// ---- Output -------------------------------------------------------------------------

namespace {

inline int chromaindex(int32_t value) {
    const int index = (value >> 20) + 1024;
    return index < 0 ? 0 : index > 2047 ? 2047 : index;
}

inline uint32_t colourpixel(int32_t y, int32_t cb, int32_t cr) {
    const int icb = chromaindex(cb), icr = chromaindex(cr);
    const uint32_t luma = static_cast<uint32_t>(y);
    const uint32_t blue = jpeg.clampblue[((luma + static_cast<uint32_t>(jpeg.cbtoblue[icb])) >> 22) & 1023];
    const uint32_t green =
        jpeg.clampgreen[((luma + static_cast<uint32_t>(jpeg.cbtogreen[icb]) + static_cast<uint32_t>(jpeg.crtogreen[icr])) >>
                         22) &
                        1023];
    const uint32_t red = jpeg.clampred[((luma + static_cast<uint32_t>(jpeg.crtored[icr])) >> 22) & 1023];
    return red | green | blue;
}

#ifdef __SSE2__
// Eight pixels of one luma row with their chroma terms (the colour tables' values for
// each pixel's chroma sample): the sums' top 10 bits read as -512..511, plus the level
// shift, saturated to 0..255; the same bytes as the clamp table gives.
inline void colour8(const int32_t* y, const __m128i* blue, const __m128i* green, const __m128i* red, uint32_t* out) {
    const __m128i shift = _mm_set1_epi32(128), alpha = _mm_set1_epi32(255);
    for (int half = 0; half < 2; half++) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y) + half);
        auto channel = [&](__m128i term) { return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(luma, term), 22), shift); };
        const __m128i br = _mm_packs_epi32(channel(blue[half]), channel(red[half]));
        const __m128i ga = _mm_packs_epi32(channel(green[half]), alpha);
        const __m128i bytes = _mm_packus_epi16(br, ga);  // B0..B3 R0..R3 G0..G3 A0..A3
        const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));  // B G ... R A ...
        const __m128i pixels = _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + half, pixels);
    }
}

// The colour tables' values for four chroma values: the clamped index times the
// table's coefficient, computed rather than looked up (the tables hold exactly these).
inline __m128i chromaindex4(__m128i value) {
    const __m128i v = _mm_srai_epi32(value, 20);
    const __m128i low = _mm_set1_epi32(-1024), high = _mm_set1_epi32(1023);
    const __m128i below = _mm_cmplt_epi32(v, low), above = _mm_cmpgt_epi32(v, high);
    const __m128i raised = _mm_or_si128(_mm_andnot_si128(below, v), _mm_and_si128(below, low));
    return _mm_or_si128(_mm_andnot_si128(above, raised), _mm_and_si128(above, high));
}

inline __m128i times(__m128i a, int32_t k) {
    const __m128i constant = _mm_set1_epi32(k);
    const __m128i even = _mm_mul_epu32(a, constant), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), constant);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The blue, green and red terms of all 64 chroma samples of an MCU.
struct ChromaTerms {
    alignas(16) int32_t blue[64], green[64], red[64];
};

void chromaterms(const int32_t* cb, const int32_t* cr, ChromaTerms* terms) {
    for (int i = 0; i < 64; i += 4) {
        const __m128i b = chromaindex4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i)));
        const __m128i r = chromaindex4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i)));
        _mm_store_si128(reinterpret_cast<__m128i*>(terms->blue + i), times(b, 1858077));
        _mm_store_si128(reinterpret_cast<__m128i*>(terms->green + i),
                        _mm_add_epi32(times(b, -360857), times(r, -748830)));
        _mm_store_si128(reinterpret_cast<__m128i*>(terms->red + i), times(r, 1470104));
    }
}

// The terms of eight luma pixels from `count` samples of a row of terms: 8 (one each)
// or 4 (each covering two pixels).
inline void rowterms(const int32_t* t, int count, __m128i* out) {
    if (count == 8) {
        out[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        out[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t) + 1);
    } else {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        out[0] = _mm_unpacklo_epi32(four, four);
        out[1] = _mm_unpackhi_epi32(four, four);
    }
}
#endif

}  // namespace

// Writes the visible pixels of the MCU whose top left pixel is picture pixel (x, y): the
// luma blocks at the front of the buffer, the chroma blocks jpeg.cb and jpeg.cr repeated
// over the pixels they cover.
void jpegwritemcu(int x, int y, const int32_t (*buffer)[64]) {
    const int64_t left = int64_t{jpeg.xoffset} + x, top = int64_t{jpeg.yoffset} + y;
#ifdef __SSE2__
    // Luma H = 1 and H = 2 rows of a whole block width go eight pixels at a time, with
    // the chroma terms worked out once for the MCU.
    const bool fast = jpegsimd && jpeg.chromahlog <= 1;
    ChromaTerms terms;
    if (fast) chromaterms(jpeg.cb, jpeg.cr, &terms);
#endif
    for (int by = 0; by < jpeg.lumahigh; by++)
        for (int bx = 0; bx < jpeg.lumawide; bx++) {
            const int32_t* luma = buffer[by * jpeg.lumawide + bx];
            const int64_t blockleft = left + 8 * bx, blocktop = top + 8 * by;
            const int64_t firstcolumn = blockleft < 0 ? -blockleft : 0;
            const int64_t endcolumn = jpeg.visibleright - blockleft < 8 ? jpeg.visibleright - blockleft : 8;
            if (firstcolumn >= endcolumn) continue;
            for (int row = 0; row < 8; row++) {
                const int64_t desty = blocktop + row;
                if (desty < 0 || desty >= jpeg.visiblebottom) continue;
                uint32_t* out = reinterpret_cast<uint32_t*>(jpeg.base + desty * jpeg.pitch) + (blockleft + firstcolumn);
                const int chromarow = ((8 * by + row) >> jpeg.chromavlog) * 8;
                const int chromacolumn = (8 * bx) >> jpeg.chromahlog;
                const int32_t* cb = jpeg.cb + chromarow + chromacolumn;
                const int32_t* cr = jpeg.cr + chromarow + chromacolumn;
                const int32_t* yrow = luma + 8 * row;
#ifdef __SSE2__
                if (fast && firstcolumn == 0 && endcolumn == 8) {
                    const int at = chromarow + chromacolumn, count = 8 >> jpeg.chromahlog;
                    __m128i blue[2], green[2], red[2];
                    rowterms(terms.blue + at, count, blue);
                    rowterms(terms.green + at, count, green);
                    rowterms(terms.red + at, count, red);
                    colour8(yrow, blue, green, red, out);
                    continue;
                }
#endif
                for (int64_t column = firstcolumn; column < endcolumn; column++) {
                    const int64_t c = column >> jpeg.chromahlog;
                    out[column - firstcolumn] = colourpixel(yrow[column], cb[c], cr[c]);
                }
            }
        }
}

// ---- Scans --------------------------------------------------------------------------

namespace {

// Points jpegwritemcu at the picture's chroma blocks (the zero blocks when a component is
// missing) for an MCU laid out as the frame's.
void frameoutput() {
    const JpegComponent& luma = jpeg.components[0];
    jpeg.lumawide = 1 << luma.hlog;
    jpeg.lumahigh = 1 << luma.vlog;
    jpeg.chromahlog = luma.hlog;
    jpeg.chromavlog = luma.vlog;
    jpeg.cb = jpeg.componentcount > 1 ? jpeg.mcu[jpeg.components[1].mcuoffset] : jpeg.mcu[MAXBLOCKS];
    jpeg.cr = jpeg.componentcount > 2 ? jpeg.mcu[jpeg.components[2].mcuoffset] : jpeg.mcu[MAXBLOCKS + 1];
}

// Allocates the zeroed coefficients of every component: its blocks of the picture's grid
// padded to whole MCUs. False when that is too much memory.
bool allocatecoefficients() {
    int64_t blocks = 0;
    for (int i = 0; i < jpeg.componentcount; i++)
        blocks += (int64_t{jpeg.mcuswide} << jpeg.components[i].hlog) * (int64_t{jpeg.mcushigh} << jpeg.components[i].vlog);
    if (blocks * 64 * 2 > MAXCOEFFICIENTBYTES)
        return picturerefusal.refuse("progressive coefficients would need more than 1 GB");
    jpeg.coefficientbuffer = static_cast<int16_t*>(std::calloc(static_cast<size_t>(blocks) * 64, sizeof(int16_t)));
    if (!jpeg.coefficientbuffer) return picturerefusal.refuse("no memory for the progressive coefficients");
    int16_t* next = jpeg.coefficientbuffer;
    for (int i = 0; i < jpeg.componentcount; i++) {
        JpegComponent& c = jpeg.components[i];
        c.blocksacross = jpeg.mcuswide << c.hlog;
        c.coefficients = next;
        next += int64_t{c.blocksacross} * (int64_t{jpeg.mcushigh} << c.vlog) * 64;
    }
    return true;
}

inline int16_t* blockat(const JpegComponent& c, int64_t column, int64_t row) {
    return c.coefficients + (row * c.blocksacross + column) * 64;
}

// Decodes the entropy-coded data of the current scan from `data`, MCU by MCU in raster
// order. Returns where the data it used end.
const uint8_t* decodescan(const uint8_t* data, const uint8_t* end) {
    BitReader r;
    r.end = end;
    readerstart(r, data);
    for (JpegComponent& c : jpeg.components) c.predictor = 0;
    jpeg.eobrun = 0;
    jpeg.restartsleft = jpeg.restartinterval;
    jpeg.expectedrestart = 0;
    const bool progressive = jpeg.coefficientbuffer != nullptr;

    // A single-component scan is not interleaved: its MCU is one block, and it covers
    // the component's own blocks of the picture.
    const bool single = jpeg.scancount == 1;
    int64_t wide = jpeg.mcuswide, high = jpeg.mcushigh;
    if (single) {
        const JpegComponent& c = *jpeg.scan[0];
        const int64_t w = (int64_t{jpeg.width} * (1 << c.hlog) + (1 << jpeg.hmaxlog) - 1) >> jpeg.hmaxlog;
        const int64_t h = (int64_t{jpeg.height} * (1 << c.vlog) + (1 << jpeg.vmaxlog) - 1) >> jpeg.vmaxlog;
        wide = (w + 7) / 8;
        high = (h + 7) / 8;
    }
    if (!progressive) {
        if (single) {
            jpeg.lumawide = jpeg.lumahigh = 1;
            jpeg.chromahlog = jpeg.chromavlog = 0;
            jpeg.cb = jpeg.mcu[MAXBLOCKS];
            jpeg.cr = jpeg.mcu[MAXBLOCKS + 1];
        } else {
            frameoutput();
            // Components of the frame missing from this scan give zero chroma.
            bool present[MAXCOMPONENTS] = {};
            for (int i = 0; i < jpeg.scancount; i++) present[jpeg.scan[i] - jpeg.components] = true;
            if (!present[1]) jpeg.cb = jpeg.mcu[MAXBLOCKS];
            if (!present[2]) jpeg.cr = jpeg.mcu[MAXBLOCKS + 1];
        }
    }
    const int mcuwidth = single ? 8 : 8 << jpeg.hmaxlog, mcuheight = single ? 8 : 8 << jpeg.vmaxlog;

    for (int64_t my = 0; my < high; my++) {
        // A sequential picture is finished once its rows fall below the destination.
        if (!progressive && int64_t{jpeg.yoffset} + my * mcuheight >= jpeg.visiblebottom) break;
        for (int64_t mx = 0; mx < wide; mx++) {
            if (scanexhausted(r)) return unreadposition(r);
            for (int i = 0; i < jpeg.scancount; i++) {
                JpegComponent& c = *jpeg.scan[i];
                const int bw = single ? 1 : 1 << c.hlog, bh = single ? 1 : 1 << c.vlog;
                for (int v = 0; v < bh; v++)
                    for (int h = 0; h < bw; h++) {
                        if (progressive)
                            progressiveblock(r, c, blockat(c, mx * bw + h, my * bh + v));
                        else
                            sequentialblock(r, c, jpeg.mcu[(single ? 0 : c.mcuoffset) + v * bw + h]);
                    }
            }
            if (!progressive) jpegwritemcu(static_cast<int>(mx * mcuwidth), static_cast<int>(my * mcuheight), jpeg.mcu);
            if (jpeg.restartinterval && --jpeg.restartsleft == 0) restart(r);
        }
    }
    return unreadposition(r);
}

// The scan header (SOS). -1 when it cannot be decoded: no frame yet, no components, a
// component the frame does not have, a table number above 3.
int readscan(const uint8_t* p, int length) {
    if (jpeg.width <= 0 || jpeg.height <= 0 || jpeg.componentcount == 0)
        return refusepicture("SOS comes before a frame, or the frame is empty");
    if (length < 1) return refusepicture("SOS segment is empty");
    const int count = p[0];
    if (count < 1 || count > jpeg.componentcount) return refusepicture("SOS component count is 0 or above the frame's");
    if (length < 1 + 2 * count + 3) return refusepicture("SOS segment is cut off");
    for (int i = 0; i < count; i++) {
        const uint8_t* s = p + 1 + 2 * i;
        JpegComponent* match = nullptr;
        for (int j = 0; j < jpeg.componentcount; j++)
            if (jpeg.components[j].id == s[0]) match = &jpeg.components[j];
        if (!match) return refusepicture("SOS names a component the frame does not have");
        if ((s[1] >> 4) > 3 || (s[1] & 15) > 3) return refusepicture("SOS Huffman table number is above 3");
        match->dctable = s[1] >> 4;
        match->actable = s[1] & 15;
        jpeg.scan[i] = match;
    }
    jpeg.scancount = count;
    const uint8_t* band = p + 1 + 2 * count;
    jpeg.ss = band[0];
    jpeg.se = band[1];
    jpeg.ah = band[2] >> 4;
    jpeg.al = band[2] & 15;
    return 0;
}

// Dequantises, transforms and writes every MCU of a progressive picture that has a pixel
// in the destination.
void writeprogressive() {
    frameoutput();
    const int mcuwidth = 8 << jpeg.hmaxlog, mcuheight = 8 << jpeg.vmaxlog;
    for (int my = 0; my < jpeg.mcushigh; my++) {
        const int64_t top = int64_t{jpeg.yoffset} + int64_t{my} * mcuheight;
        if (top >= jpeg.visiblebottom) break;
        if (top + mcuheight <= 0) continue;
        for (int mx = 0; mx < jpeg.mcuswide; mx++) {
            const int64_t left = int64_t{jpeg.xoffset} + int64_t{mx} * mcuwidth;
            if (left >= jpeg.visibleright || left + mcuwidth <= 0) continue;
            for (int i = 0; i < jpeg.componentcount; i++) {
                const JpegComponent& c = jpeg.components[i];
                const int32_t* q = jpeg.quant[c.quant];
                const int bw = 1 << c.hlog, bh = 1 << c.vlog;
                for (int v = 0; v < bh; v++)
                    for (int h = 0; h < bw; h++) {
                        const int16_t* coefficients = blockat(c, int64_t{mx} * bw + h, int64_t{my} * bh + v);
                        int32_t* block = jpeg.mcu[c.mcuoffset + v * bw + h];
                        clearblock(block);
                        int rowmask = 1;
                        for (int group = 0; group < 64; group += 4) {
                            // Most high-frequency coefficients are zero: four at a time.
                            uint64_t four;
                            std::memcpy(&four, coefficients + group, sizeof four);
                            if (!four) continue;
                            for (int k = group; k < group + 4; k++)
                                if (coefficients[k]) {
                                    const int natural = zigzag.natural[k];
                                    block[natural] = wrapmul(coefficients[k], q[natural]);
                                    rowmask |= 1 << zigzag.row[k];
                                }
                        }
                        jpegidct(block, rowmask);
                    }
            }
            jpegwritemcu(mx * mcuwidth, my * mcuheight, jpeg.mcu);
        }
    }
}

// Skips entropy-coded bytes (stuffed FF 00 pairs and restart markers included) up to the
// next marker that starts a segment.
const uint8_t* nextmarker(const uint8_t* p, const uint8_t* end) {
    while (end - p >= 2 && !(p[0] == 0xFF && p[1] != 0 && !(p[1] >= 0xD0 && p[1] <= 0xD7)))
        p += p[0] == 0xFF ? 2 : 1;
    return p;
}

// Frees the coefficient buffer whichever way decoding ends.
struct CoefficientOwner {
    ~CoefficientOwner() {
        std::free(jpeg.coefficientbuffer);
        jpeg.coefficientbuffer = nullptr;
    }
};

// The marker loop, from offset 2 to the end of the data.
// A marker segment: its marker and the bytes after its length field.
struct Segment {
    int marker;
    const uint8_t* body;
    int length;
};

// Markers that stand alone, without a length: EOI, SOI, TEM, RSTn, and the 00 of a stray
// FF 00.
bool standalonemarker(int marker) {
    return marker == 0xD9 || marker == 0xD8 || marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7);
}

// Finds the next marker segment from p, past stray bytes, fill bytes and the markers that
// stand alone. False at the end of the data, or at a damaged length with *stop saying
// which: nothing after it can be trusted.
bool nextsegment(const uint8_t*& p, const uint8_t* end, Segment* segment, const char** stop) {
    while (p < end) {
        if (*p != 0xFF) {
            p++;
            continue;
        }
        while (p < end && *p == 0xFF) p++;  // fill bytes
        if (p >= end) break;
        const int marker = *p++;
        if (standalonemarker(marker)) continue;
        if (end - p < 2) {
            *stop = "JPEG segment length is cut off";
            return false;
        }
        const int segmentlength = static_cast<int>(be16(p));
        if (segmentlength < 2) {
            *stop = "JPEG segment length is below 2";
            return false;
        }
        if (segmentlength - 2 > end - (p + 2)) {
            *stop = "JPEG segment runs past the end of the data";
            return false;
        }
        *segment = {marker, p + 2, segmentlength - 2};
        return true;
    }
    return false;
}

// The segments before and between scans: the frame and the tables. 0, or -1 when refused.
int tablesegment(const Segment& s) {
    switch (s.marker) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
            return readframe(s.body, s.length);
        case 0xC4:
            return readhuffman(s.body, s.length);
        case 0xDB:
            return readquant(s.body, s.length);
        case 0xDD:
            if (s.length < 2) return refusepicture("DRI segment is too short");
            jpeg.restartinterval = static_cast<int>(be16(s.body));
            return 0;
        default:
            return 0;
    }
}

enum { SCAN_REFUSED = -1, SCAN_PICTUREDONE = 0, SCAN_MORE = 1 };

// Reads a scan header and decodes the scan's data, which follow it. A sequential picture is
// its first scan, and a picture of which nothing lands in the destination is done at once;
// after a progressive scan *next is the marker that follows its data.
int scansegment(const Segment& s, const uint8_t* end, const uint8_t** next) {
    if (readscan(s.body, s.length) < 0) return SCAN_REFUSED;
    const bool sequentialscan = jpeg.ss == 0 && jpeg.se == 63 && jpeg.ah == 0 && jpeg.al == 0;
    if (!jpeg.coefficientbuffer && !sequentialscan && !allocatecoefficients()) return SCAN_REFUSED;
    if (jpeg.visibleright <= 0 || jpeg.visiblebottom <= 0 || int64_t{jpeg.xoffset} >= jpeg.visibleright ||
        int64_t{jpeg.yoffset} >= jpeg.visiblebottom)
        return SCAN_PICTUREDONE;
    const uint8_t* data = s.body + s.length;
    if (!jpeg.coefficientbuffer) {
        // A sequential picture whose first scan holds only a chroma component has nothing
        // to show.
        if (jpeg.scancount > 1 || jpeg.scan[0] == &jpeg.components[0]) decodescan(data, end);
        return SCAN_PICTUREDONE;
    }
    // A progressive scan with an impossible band is skipped.
    const bool bandvalid = jpeg.se <= 63 && jpeg.ss <= jpeg.se && (jpeg.ss == 0 || jpeg.scancount == 1);
    *next = nextmarker(bandvalid ? decodescan(data, end) : data, end);
    return SCAN_MORE;
}

bool framemarker(int marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }

int decodesegments(const uint8_t* data, int length) {
    const uint8_t* end = data + length;
    const uint8_t* p = data + 2;
    // Why the segments ended, should no scan have come before.
    const char* stop = "JPEG data end before the first scan";
    Segment segment;
    while (nextsegment(p, end, &segment, &stop)) {
        p = segment.body + segment.length;
        if (segment.marker == 0xDA) {
            const int result = scansegment(segment, end, &p);
            if (result != SCAN_MORE) return result;
        } else if (framemarker(segment.marker) && jpeg.coefficientbuffer) {
            break;  // a second frame after progressive scans ends the picture
        } else if (tablesegment(segment) < 0) {
            return -1;
        }
    }
    // Data that end before any scan hold no picture.
    if (!jpeg.coefficientbuffer) return refusepicture(stop);
    writeprogressive();
    return 0;
}

}  // namespace

int decodejpeg(const uint8_t* data, int length, void* base, int pitch, int destwidth, int destheight, int xoffset,
               int yoffset) {
    picturerefusal.clear();
    if (!data || length < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return refusepicture("JPEG does not start with FF D8");
    if (!jpeg.tablesready) buildtables();

    jpeg.width = jpeg.height = jpeg.componentcount = 0;
    jpeg.restartinterval = 0;
    std::memset(jpeg.quant, 0, sizeof jpeg.quant);
    for (HuffmanTable& table : jpeg.huffman) {
        table.symbolcount = 0;
        table.filled = 0;
        for (int n = 0; n <= 16; n++) table.bound[n] = table.offset[n] = 0;
        std::memset(table.fastac, 0, sizeof table.fastac);
    }
    jpeg.base = static_cast<uint8_t*>(base);
    jpeg.pitch = pitch;
    jpeg.destwidth = destwidth;
    jpeg.destheight = destheight;
    jpeg.xoffset = xoffset;
    jpeg.yoffset = yoffset;
    jpeg.visibleright = jpeg.visiblebottom = 0;

    CoefficientOwner owner;
    (void)owner;
    return decodesegments(data, length);
}
