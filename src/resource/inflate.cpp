// The deflate decoder. One engine serves two callers: readresource of a deflated member,
// which decodes incrementally and keeps its state between reads, and inflatechunks,
// which makes one pass over the zlib stream of a PNG's IDAT chunks.
//
// Output goes into a 32 KB ring (the window) and is handed on in 16 KB blocks: copied to
// the part of the current read request it covers, or passed to the PNG sink. Between
// reads the decoder rests at a hand-on, so up to 16 KB (plus one match) decoded ahead of
// the request wait in the window for the next read, and short backward seeks are served
// from there.
#include "resource/inflate.h"

#include <bit>
#include <cstring>

#include "resource/bytes.h"
#include "resource/deflatetables.h"
#include "resource/resource.h"

InflateState inflatestate;

namespace {

InflateState& s = inflatestate;

constexpr int WINDOW = 32768;
constexpr int WINDOW_MASK = WINDOW - 1;
constexpr int HANDON = 16384;

// produced while the window holds nothing: any read then restarts the member.
constexpr int64_t NOTHING_PRODUCED = INT64_C(1) << 62;

// What a decoding step tells its caller.
constexpr int GO = 1;     // carry on
constexpr int STOP = 0;   // the request is complete, the sink is satisfied or the stream ended
constexpr int FAIL = -1;  // damaged data

constexpr int LITERAL_FAST_BITS = 9;
constexpr int DISTANCE_FAST_BITS = 6;
constexpr int MAX_CODE_BITS = 15;

uint64_t loadle64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

bool inputexhausted = false;  // the current stream has no compressed bytes left

// ---- Input ---------------------------------------------------------------------------

// Makes [next, inputend) the next piece of compressed data; false when there is none.
bool refillinput() {
    if (inputexhausted) return false;
    if (s.filemode) {
        ResourceFile& r = resourcefile;
        int32_t left = r.compressedsize - r.compressedread;
        size_t got = 0;
        if (left > 0) {
            size_t want = left < int32_t{sizeof s.inputbuffer} ? static_cast<size_t>(left) : sizeof s.inputbuffer;
            got = std::fread(s.inputbuffer, 1, want, r.stream);
            r.compressedread += static_cast<int32_t>(got);
        }
        if (got == 0) {
            inputexhausted = true;
            return false;
        }
        s.next = s.inputbuffer;
        s.inputend = s.inputbuffer + got;
        return true;
    }
    // After a chunk's data: its CRC, then the next chunk's length and type.
    const uint8_t* p = s.inputend;
    if (s.pictureend - p < 12 || std::memcmp(p + 8, "IDAT", 4) != 0) {
        inputexhausted = true;
        return false;
    }
    const uint8_t* data = p + 12;
    uint32_t length = be32(p + 4);
    size_t available = static_cast<size_t>(s.pictureend - data);
    s.next = data;
    s.inputend = data + (length < available ? length : available);
    return true;
}

// Tops the bit buffer up to at least 57 bits, feeding zero bytes once the input is gone.
void fillbitsslow() {
    while (s.bitcount <= 56) {
        while (s.next == s.inputend && refillinput()) {
        }
        if (s.next == s.inputend) {
            s.bitcount += 8;
            s.paddingbits += 8;
        } else {
            s.bitbuffer |= uint64_t{*s.next++} << s.bitcount;
            s.bitcount += 8;
        }
    }
}

// Puts the 8 bytes at next above the bitcount (< 56) bits of the buffer and counts the
// whole bytes that fit, leaving it 56..63 bits full. The bits above bitcount then hold
// the start of the next byte, which the next load puts at the same place again.
inline void loadword(uint64_t& bitbuffer, int& bitcount, const uint8_t*& next) {
    bitbuffer |= loadle64(next) << bitcount;
    next += (63 - bitcount) >> 3;
    bitcount |= 56;
}

// Tops the bit buffer up to at least 56 bits (it holds at most 64).
inline void fillbits() {
    if (s.bitcount >= 56) return;
    if (s.inputend - s.next >= 8) {
        loadword(s.bitbuffer, s.bitcount, s.next);
    } else {
        fillbitsslow();
    }
}

inline unsigned takebits(int n) {
    unsigned v = static_cast<unsigned>(s.bitbuffer & ((uint64_t{1} << n) - 1));
    s.bitbuffer >>= n;
    s.bitcount -= n;
    return v;
}

// True once the decoder has taken bits beyond the end of the real data.
bool overrun() { return s.bitcount < s.paddingbits; }

constexpr const char* CUTOFF = "deflate data end before the final block";

// Records why the data are refused: the check that failed, or the cut when the decoder has
// already taken bits past the end of the data (whatever it found there was no data). False.
bool refusedata(const char* reason) { return resourcerefusal.refuse(overrun() ? CUTOFF : reason); }

// The same; FAIL, for `return damaged("...")`.
int damaged(const char* reason) {
    refusedata(reason);
    return FAIL;
}

void startbits(const uint8_t* data, const uint8_t* end) {
    s.bitbuffer = 0;
    s.bitcount = 0;
    s.paddingbits = 0;
    s.next = data;
    s.inputend = end;
    inputexhausted = false;
}

// ---- Code tables ---------------------------------------------------------------------

// Which incomplete codes a table may be: a valid stream holds a literal/length code of
// a single one-bit code, and a distance code of one such code or none at all; its
// code-length code is always complete.
enum Incomplete { COMPLETE_ONLY, SINGLE_CODE, SINGLE_OR_EMPTY };

// Sorts the symbols with a non-zero length into canonical order and sets counts[k] to
// the number of codes of length 1..k. Returns false for an over-subscribed code and for
// an incomplete one that `allowed` does not admit.
bool buildcanonical(const int16_t* lengths, int count, int16_t* symbols, int16_t* counts, Incomplete allowed) {
    int perlength[MAX_CODE_BITS + 1] = {};
    for (int i = 0; i < count; ++i) ++perlength[lengths[i]];
    int offsets[MAX_CODE_BITS + 2];
    int left = 1;
    counts[0] = 0;
    offsets[1] = 0;
    for (int k = 1; k <= MAX_CODE_BITS; ++k) {
        left = 2 * left - perlength[k];
        if (left < 0) return refusedata("Huffman code is over-subscribed");
        counts[k] = static_cast<int16_t>(counts[k - 1] + perlength[k]);
        offsets[k + 1] = counts[k];
    }
    for (int i = 0; i < count; ++i) {
        if (lengths[i]) symbols[offsets[lengths[i]]++] = static_cast<int16_t>(i);
    }
    int total = counts[MAX_CODE_BITS];
    if (left == 0) return true;
    bool admitted =
        total == 0 ? allowed == SINGLE_OR_EMPTY : allowed != COMPLETE_ONLY && total == 1 && perlength[1] == 1;
    return admitted || refusedata("Huffman code is incomplete");
}

// Fills the direct table indexed by the next `bits` input bits. Codes arrive most
// significant bit first in a least-significant-first stream, so each code's slots sit at
// bit-reversed indices. Slots of longer codes (and unused ones) get length 0.
void buildfasttable(const int16_t* symbols, const int16_t* counts, uint16_t* table, int bits) {
    int size = 1 << bits;
    std::memset(table, 0, sizeof(uint16_t) * size);
    int code = 0;
    for (int length = 1; length <= bits; ++length) {
        int step = 1 << (bits - length);
        for (int index = counts[length - 1]; index < counts[length]; ++index) {
            uint16_t entry = static_cast<uint16_t>(symbols[index] | length << 9);
            for (int j = 0; j < step; ++j, ++code) {
                unsigned reversed = 0;
                for (int b = 0; b < bits; ++b) reversed |= ((code >> b) & 1) << (bits - 1 - b);
                table[reversed] = entry;
            }
        }
    }
}

// Decodes one symbol bit by bit from the first bit of its code; -1 when no code of up to
// 15 bits matches (an incomplete code). The bit buffer must hold 15 bits.
inline int decodecanonical(uint64_t& bitbuffer, int& bitcount, const int16_t* symbols, const int16_t* counts) {
    int code = 0;
    for (int k = 1; k <= MAX_CODE_BITS; ++k) {
        code = 2 * code + static_cast<int>(bitbuffer & 1) - (counts[k] - counts[k - 1]);
        bitbuffer >>= 1;
        --bitcount;
        if (code < 0) return symbols[counts[k] + code];
    }
    return -1;
}

// Decodes one symbol through its direct table of `fastbits` bits, or, for a longer code,
// by the canonical walk; -1 when no code matches.
inline int decodesymbol(uint64_t& bitbuffer, int& bitcount, const uint16_t* fast, int fastbits, const int16_t* symbols,
                        const int16_t* counts) {
    unsigned entry = fast[bitbuffer & ((1u << fastbits) - 1)];
    if (entry >> 9 == 0) return decodecanonical(bitbuffer, bitcount, symbols, counts);
    bitbuffer >>= entry >> 9;
    bitcount -= static_cast<int>(entry >> 9);
    return static_cast<int>(entry & 511);
}

bool buildblocktables(int literals, int distances) {
    if (s.codelengths[256] == 0) return refusedata("block has no end-of-block code");
    if (!buildcanonical(s.codelengths, literals, s.literalsymbols, s.literalcounts, SINGLE_CODE)) return false;
    if (!buildcanonical(s.codelengths + literals, distances, s.distancesymbols, s.distancecounts, SINGLE_OR_EMPTY)) {
        return false;
    }
    buildfasttable(s.literalsymbols, s.literalcounts, s.literalfast, LITERAL_FAST_BITS);
    buildfasttable(s.distancesymbols, s.distancecounts, s.distancefast, DISTANCE_FAST_BITS);
    return true;
}

bool fixedtables() {
    int16_t* lengths = s.codelengths;
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    for (int i = 288; i < 320; ++i) lengths[i] = 5;
    return buildblocktables(288, 32);
}

bool dynamictables() {
    fillbits();
    int literals = static_cast<int>(takebits(5)) + 257;
    int distances = static_cast<int>(takebits(5)) + 1;
    int lengthcodes = static_cast<int>(takebits(4)) + 4;
    int16_t codelengthlengths[19] = {};
    for (int i = 0; i < lengthcodes; ++i) {
        if (s.bitcount < 3) fillbits();
        codelengthlengths[DEFLATE_CODE_LENGTH_ORDER[i]] = static_cast<int16_t>(takebits(3));
    }
    int16_t symbols[19];
    int16_t counts[MAX_CODE_BITS + 1];
    if (!buildcanonical(codelengthlengths, 19, symbols, counts, COMPLETE_ONLY)) return false;

    int total = literals + distances;
    for (int n = 0; n < total;) {
        if (s.bitcount < 32) fillbits();
        int symbol = decodecanonical(s.bitbuffer, s.bitcount, symbols, counts);
        if (symbol < 0) return refusedata("code lengths match no code");
        if (symbol < 16) {
            s.codelengths[n++] = static_cast<int16_t>(symbol);
            continue;
        }
        int16_t value = 0;
        int repeat;
        if (symbol == 16) {
            if (n == 0) return refusedata("code length repeat with nothing before it");
            value = s.codelengths[n - 1];
            repeat = 3 + static_cast<int>(takebits(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(takebits(3));
        } else {
            repeat = 11 + static_cast<int>(takebits(7));
        }
        if (n + repeat > total) return refusedata("code length repeat runs past the table");
        while (repeat--) s.codelengths[n++] = value;
    }
    // The distance lengths follow the literal lengths directly.
    return buildblocktables(literals, distances);
}

// ---- Output --------------------------------------------------------------------------

// Hands on output bytes [from, to), which the window still holds.
void deliver(int64_t from, int64_t to) {
    if (s.filemode) {
        if (from < s.requeststart) from = s.requeststart;
        if (to > s.requestend) to = s.requestend;
    }
    while (from < to) {
        int offset = static_cast<int>(from & WINDOW_MASK);
        int64_t piece = to - from < WINDOW - offset ? to - from : WINDOW - offset;
        if (s.filemode) {
            std::memcpy(s.requestbuffer + (from - s.requeststart), s.window + offset, static_cast<size_t>(piece));
        } else if (!s.sinkstopped) {
            s.sinkstopped = !s.sink(s.window + offset, static_cast<int>(piece));
        }
        from += piece;
    }
}

// Called once produced has reached flushmark: hands on the 16 KB block before the mark.
int handon() {
    if (overrun()) return damaged(CUTOFF);
    int64_t mark = s.flushmark;
    deliver(mark - HANDON, mark);
    s.flushmark = mark + HANDON;
    if (s.filemode) return mark >= s.requestend ? STOP : GO;
    return s.sinkstopped ? STOP : GO;
}

int blockend() {
    if (overrun()) return damaged(CUTOFF);
    if (!s.finalblock) {
        s.blockstate = 0;
        return GO;
    }
    // The final block: everything not yet handed on goes now.
    s.blockstate = 3;
    deliver(s.flushmark - HANDON, s.produced);
    return STOP;
}

// ---- Blocks --------------------------------------------------------------------------

int readheader() {
    fillbits();
    s.finalblock = static_cast<int>(takebits(1));
    switch (takebits(2)) {
    case 0: {
        takebits(s.bitcount & 7);  // to the next byte boundary
        unsigned length = takebits(16);
        unsigned check = takebits(16);
        if ((length ^ 0xFFFF) != check) return damaged("stored block's length check fails");
        s.storedleft = static_cast<int32_t>(length);
        s.blockstate = 1;
        return GO;
    }
    case 1:
        if (!fixedtables()) return FAIL;
        s.blockstate = 2;
        return GO;
    case 2:
        if (!dynamictables()) return FAIL;
        s.blockstate = 2;
        return GO;
    default:
        return blockend();  // the reserved type ends at once
    }
}

int copystored() {
    while (s.storedleft > 0) {
        if (s.produced >= s.flushmark) {
            int r = handon();
            if (r != GO) return r;
        }
        int offset = static_cast<int>(s.produced & WINDOW_MASK);
        int64_t room = s.flushmark - s.produced;
        if (room > WINDOW - offset) room = WINDOW - offset;
        int n = static_cast<int>(s.storedleft < room ? s.storedleft : room);
        // Whole bytes still in the bit buffer come first (the block starts byte-aligned).
        while (n > 0 && s.bitcount > 0) {
            if (s.bitcount - s.paddingbits < 8) return damaged(CUTOFF);
            s.window[offset++] = static_cast<uint8_t>(takebits(8));
            ++s.produced;
            --s.storedleft;
            --n;
        }
        if (s.bitcount == 0) s.bitbuffer = 0;  // drop any look-ahead of bytes copied below
        while (n > 0) {
            if (s.next == s.inputend && !refillinput()) return damaged(CUTOFF);
            int piece = s.inputend - s.next < n ? static_cast<int>(s.inputend - s.next) : n;
            std::memcpy(s.window + offset, s.next, piece);
            s.next += piece;
            offset += piece;
            s.produced += piece;
            s.storedleft -= piece;
            n -= piece;
        }
    }
    return blockend();
}

// The coded-block loop. The state that changes per symbol lives in locals while the loop
// runs (window stores could otherwise alias it) and goes back around every call out.
int decodecoded() {
    uint64_t bitbuffer;
    int bitcount;
    const uint8_t* next;
    const uint8_t* inputend;
    int64_t produced;
    int64_t flushmark;
    auto load = [&] {
        bitbuffer = s.bitbuffer;
        bitcount = s.bitcount;
        next = s.next;
        inputend = s.inputend;
        produced = s.produced;
        flushmark = s.flushmark;
    };
    auto save = [&] {
        s.bitbuffer = bitbuffer;
        s.bitcount = bitcount;
        s.next = next;
        s.inputend = inputend;
        s.produced = produced;
        s.flushmark = flushmark;
    };
    // A refusal sees the bits as they stand, so that a cut is told from a damaged code.
    auto fail = [&](const char* reason) {
        save();
        return damaged(reason);
    };
    auto extrabits = [&](int n) {
        int v = static_cast<int>(bitbuffer & ((1u << n) - 1));
        bitbuffer >>= n;
        bitcount -= n;
        return v;
    };
    load();
    uint8_t* const window = s.window;
    const uint16_t* const literalfast = s.literalfast;
    const uint16_t* const distancefast = s.distancefast;

    for (;;) {
        if (produced >= flushmark) {
            save();
            int r = handon();
            load();
            if (r != GO) return r;
        }
        // 48 bits cover the longest length/distance pair: 15 + 5 + 15 + 13.
        if (bitcount < 48) {
            if (inputend - next >= 8) {
                loadword(bitbuffer, bitcount, next);
            } else {
                save();
                fillbitsslow();
                load();
            }
        }
        int symbol = decodesymbol(bitbuffer, bitcount, literalfast, LITERAL_FAST_BITS, s.literalsymbols, s.literalcounts);
        if (symbol < 0) return fail("bits match no literal/length code");
        if (symbol < 256) {
            window[produced & WINDOW_MASK] = static_cast<uint8_t>(symbol);
            ++produced;
            continue;
        }
        if (symbol == 256) {
            save();
            return blockend();
        }
        if (symbol > 285) return fail("literal/length symbol 286 or 287");

        symbol -= 257;
        int length = DEFLATE_LENGTH_BASE[symbol] + extrabits(DEFLATE_LENGTH_EXTRA[symbol]);
        symbol = decodesymbol(bitbuffer, bitcount, distancefast, DISTANCE_FAST_BITS, s.distancesymbols, s.distancecounts);
        if (symbol < 0) return fail("bits match no distance code");
        if (symbol > 29) return fail("distance code 30 or 31");
        int distance = DEFLATE_DISTANCE_BASE[symbol] + extrabits(DEFLATE_DISTANCE_EXTRA[symbol]);
        if (distance > produced) return fail("distance reaches before the start of the output");

        int to = static_cast<int>(produced & WINDOW_MASK);
        int from = static_cast<int>((produced - distance) & WINDOW_MASK);
        produced += length;
        if (to + length <= WINDOW && from + length <= WINDOW) {
            if (distance >= length) {
                std::memmove(window + to, window + from, length);
            } else {
                // An overlapping copy repeats the last `distance` bytes.
                for (int i = 0; i < length; ++i) window[to + i] = window[from + i];
            }
        } else {
            for (int i = 0; i < length; ++i) window[(to + i) & WINDOW_MASK] = window[(from + i) & WINDOW_MASK];
        }
    }
}

// Decodes until the request is complete, the sink is satisfied, the stream has ended
// (0) or the data prove damaged (-1).
int inflaterun() {
    for (;;) {
        int r;
        switch (s.blockstate) {
        case 0: r = readheader(); break;
        case 1: r = copystored(); break;
        case 2: r = decodecoded(); break;
        default: return 0;
        }
        if (r == FAIL) return -1;
        if (r == STOP) return 0;
    }
}

void startoutput() {
    s.produced = 0;
    s.flushmark = HANDON;
    s.blockstate = 0;
    s.finalblock = 0;
    s.storedleft = 0;
    s.sinkstopped = 0;
}

// Starts the open member again from its first compressed byte.
bool restartmember() {
    ResourceFile& r = resourcefile;
    if (r.compressedread != 0 && std::fseek(r.stream, r.datastart, SEEK_SET) != 0) {
        return resourcerefusal.refuse("cannot seek in the file");
    }
    r.compressedread = 0;
    startbits(s.inputbuffer, s.inputbuffer);
    startoutput();
    return true;
}

}  // namespace

void inflateinvalidate() { s.produced = NOTHING_PRODUCED; }

int inflateresource(uint8_t* buffer, int32_t position, int32_t end) {
    s.filemode = 1;
    if (end <= position) return 0;
    s.requestbuffer = buffer;
    s.requeststart = position;
    s.requestend = end;
    if (position < s.produced - WINDOW) {
        if (!restartmember()) {
            inflateinvalidate();
            return -1;
        }
    } else {
        // What the window still holds, up to the bytes the next hand-on brings.
        int64_t from = position > s.produced - WINDOW ? position : s.produced - WINDOW;
        if (end <= s.produced) {
            deliver(from, end);
            return 0;
        }
        deliver(from, s.flushmark - HANDON);
    }
    if (inflaterun() < 0 || s.produced < end) {
        if (!resourcerefusal.refused()) resourcerefusal.refuse("deflate data end before the member's length");
        // Damaged, or the stream ended before the member's length: nothing of this read
        // counts, and the next read starts the member afresh.
        inflateinvalidate();
        return -1;
    }
    return 0;
}

int inflatechunks(const uint8_t* idat, int length, const uint8_t* end, InflateSink sink) {
    resourcerefusal.clear();
    s.filemode = 0;
    s.sink = sink;
    s.pictureend = end;
    size_t available = idat && idat < end ? static_cast<size_t>(end - idat) : 0;
    size_t first = length > 0 ? static_cast<size_t>(length) : 0;
    if (first > available) first = available;
    startbits(idat, idat + first);
    startoutput();
    fillbits();
    takebits(16);  // the zlib header, not checked
    int result = inflaterun();
    // The window now belongs to this picture: a deflated resource must start again.
    inflateinvalidate();
    s.sink = nullptr;
    return result;
}
