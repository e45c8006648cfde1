/*
 * Compresses bytes into a raw DEFLATE stream (RFC 1951) and computes CRC-32 checksums. The encoder
 * walks the input once, turning it into literals and back references found through hash chains,
 * and collects these as symbols. Whenever enough have gathered, and once more at the end, it
 * prices the block as stored, fixed and dynamic and writes the cheapest. Blocks need not start on
 * a byte boundary, so they share one bit writer, and the order of calls to it is the order of the
 * stream.
 */
#include "deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

#include "resource/deflatetables.h"

namespace {

// The format's largest distance. It must stay a power of two, because positions are reduced to
// chain slots with & (WINDOW - 1).
constexpr int WINDOW = 32768;
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 258;
constexpr int HASH_BITS = 15;
// Candidates tried per position. This bounds the time spent on repetitive input, at the price of
// sometimes missing a longer match.
constexpr int CHAIN_LIMIT = 128;
constexpr size_t BLOCK_SYMBOLS = 1 << 16;


// Index of the last base not above length, to be added to 257. Length 12 gives 8, as base 8 is 11
// and base 9 is 13; the remainder 1 goes into the extra bits. Stopping at 28 keeps the look-ahead
// inside the table.
int lengthcode(int length) {
    int code = 0;
    while (code < 28 && DEFLATE_LENGTH_BASE[code + 1] <= length) ++code;
    return code;
}

// The same search for distances: 100 gives code 13, whose base is 97, with remainder 3.
int distancecode(int distance) {
    int code = 0;
    while (code < 29 && DEFLATE_DISTANCE_BASE[code + 1] <= distance) ++code;
    return code;
}

// One LZ77 symbol: a literal (distance 0) or a match.
struct Symbol {
    uint16_t length;  // the literal byte when distance is 0
    uint16_t distance;
};

// Packs bits into bytes from the lowest bit up. Fewer than 8 bits stay pending between calls, so
// 32 more always fit the buffer. A value must have no bits set at or above count, or they would
// spill into what follows.
class BitOutput {
public:
    explicit BitOutput(std::vector<uint8_t>& into) : out(into) {}
    void bits(uint32_t value, int count) {
        buffer |= uint64_t{value} << filled;
        filled += count;
        while (filled >= 8) {
            out.push_back(static_cast<uint8_t>(buffer));
            buffer >>= 8;
            filled -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t value, int length) {
        // Since bits() sends the lowest bit first, the code is mirrored: 110 of length 3 goes in
        // as 011.
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1) << (length - 1 - i);
        bits(reversed, length);
    }
    void align() {
        if (filled) bits(0, 8 - filled);
    }

private:
    std::vector<uint8_t>& out;
    uint64_t buffer = 0;
    int filled = 0;
};

// Code lengths for the given frequencies, none longer than limit. Unused symbols get 0;
// at least two symbols get a code, so every code is complete.
std::vector<uint8_t> codelengths(std::vector<uint32_t> frequencies, int limit) {
    int n = static_cast<int>(frequencies.size());
    int used = static_cast<int>(std::count_if(frequencies.begin(), frequencies.end(), [](uint32_t f) { return f; }));
    // Gives the lowest unused symbols a frequency of 1 until two are in use; a lone symbol would
    // be the root of the tree and get length 0, which means unused.
    for (int i = 0; used < 2 && i < n; ++i) {
        if (!frequencies[i]) {
            frequencies[i] = 1;
            ++used;
        }
    }
    for (;;) {
        // Huffman's construction over a heap of (weight, node); leaves are 0..n-1.
        std::vector<int> parent(2 * n, -1);
        using Node = std::pair<uint64_t, int>;
        // Equal weights are ordered by node number, so the same input gives the same lengths on
        // each run.
        std::priority_queue<Node, std::vector<Node>, std::greater<>> heap;
        for (int i = 0; i < n; ++i)
            if (frequencies[i]) heap.push({frequencies[i], i});
        int next = n;
        while (heap.size() > 1) {
            auto [wa, a] = heap.top();
            heap.pop();
            auto [wb, b] = heap.top();
            heap.pop();
            // Inner nodes are numbered from n up. At most n - 1 merges happen, so 2 * n parents
            // are enough.
            parent[a] = parent[b] = next;
            heap.push({wa + wb, next++});
        }
        std::vector<uint8_t> lengths(n, 0);
        int longest = 0;
        for (int i = 0; i < n; ++i) {
            if (!frequencies[i]) continue;
            int depth = 0;
            // The root keeps parent -1, so the steps up to it are the code length.
            for (int p = parent[i]; p >= 0; p = parent[p]) ++depth;
            lengths[i] = static_cast<uint8_t>(depth);
            longest = std::max(longest, depth);
        }
        // Halving with the lowest bit set keeps used symbols above zero: 100 becomes 51 and 1
        // stays 1. Repeated, this makes all weights equal, and the tree is then as shallow as the
        // symbol count allows: 9 levels for 286 symbols, 5 for 19, both within the limits used
        // here.
        if (longest <= limit) return lengths;
        // Too deep: flatten the frequencies and build again.
        for (uint32_t& f : frequencies)
            if (f) f = (f >> 1) | 1;
    }
}

// Canonical codes for the lengths (RFC 1951, 3.2.2).
std::vector<uint16_t> canonicalcodes(const std::vector<uint8_t>& lengths) {
    // Lengths must not exceed 15, the last index of these arrays.
    std::array<int, 16> count{}, next{};
    for (uint8_t l : lengths) ++count[l];
    // Unused symbols take no code space, so they must not shift the first codes.
    count[0] = 0;
    int code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        // The first code of each length follows the last of the shorter one, with a zero bit
        // appended. Lengths 2, 1, 3, 3 give the codes 10, 0, 110, 111.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = static_cast<uint16_t>(next[lengths[i]]++);
    return codes;
}

struct BlockCode {
    std::vector<uint8_t> literal, distance;  // code lengths
};

// The run-length coded code lengths of a dynamic header: (symbol, extra bits) pairs.
std::vector<std::pair<int, int>> runlengths(const std::vector<uint8_t>& lengths) {
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        int value = lengths[i];
        if (value == 0 && run >= 3) {
            // Symbol 18 covers 11 to 138 zeros and 17 covers 3 to 10. A run of 140 becomes one 18
            // for 138 zeros and two single zeros.
            int take = static_cast<int>(std::min<size_t>(run, 138));
            out.push_back(take >= 11 ? std::pair{18, take - 11} : std::pair{17, take - 3});
            i += take;
        } else if (value != 0 && run >= 4) {
            out.push_back({value, 0});
            // Symbol 16 repeats the previous length 3 to 6 times, so the value itself is written
            // first. Ten 8s become 8, a repeat of 6, and three plain 8s.
            int take = static_cast<int>(std::min<size_t>(run - 1, 6));
            out.push_back({16, take - 3});
            i += take + 1;
        } else {
            out.push_back({value, 0});
            ++i;
        }
    }
    return out;
}

int extrabitsof(int symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

class Encoder {
public:
    Encoder(std::span<const uint8_t> input, std::vector<uint8_t>& out) : data(input), output(out) {}

    void run() {
        // head holds the latest position for each hash and previous links a position to the one
        // before it with the same hash; -1 ends a chain.
        std::vector<int32_t> head(1 << HASH_BITS, -1), previous(WINDOW, -1);
        size_t blockstart = 0;
        size_t n = data.size();
        for (size_t at = 0; at < n;) {
            int length = 0, distance = 0;
            if (at + MIN_MATCH <= n) {
                uint32_t h = hash(at);
                int chain = CHAIN_LIMIT;
                // The sign is tested first, as the subtraction is unsigned. A slot in previous is
                // reused only by the position WINDOW later, so links of candidates within the
                // window are still their own.
                for (int32_t candidate = head[h]; candidate >= 0 && at - candidate <= WINDOW && chain--;
                     candidate = previous[candidate & (WINDOW - 1)]) {
                    int l = matchlength(static_cast<size_t>(candidate), at);
                    // Only a strictly longer match replaces the best, so among equals the nearest
                    // wins, with the smaller distance.
                    if (l > length) {
                        length = l;
                        distance = static_cast<int>(at - candidate);
                        if (l == MAX_MATCH) break;
                    }
                }
            }
            // Different bytes can share a hash, so the best match found may be shorter than three
            // bytes; it is then coded as a literal.
            int advance = length >= MIN_MATCH ? length : 1;
            if (length >= MIN_MATCH) symbols.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
            else symbols.push_back({data[at], 0});
            // Positions inside a match enter the chains too, so later matches can start there. The
            // last two bytes are left out because the hash reads three.
            for (int i = 0; i < advance; ++i, ++at) {
                if (at + MIN_MATCH <= n) {
                    uint32_t h = hash(at);
                    previous[at & (WINDOW - 1)] = head[h];
                    head[h] = static_cast<int32_t>(at);
                }
            }
            if (symbols.size() >= BLOCK_SYMBOLS) {
                writeblock(blockstart, at, false);
                blockstart = at;
            }
        }
        // Runs even when no symbols are left, because the stream needs a block marked final. Empty
        // input gives a fixed block of 10 bits, padded to two bytes.
        writeblock(blockstart, n, true);
        bits.align();
    }

private:
    uint32_t hash(size_t at) const {
        uint32_t v = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
        return (v * 2654435761u) >> (32 - HASH_BITS);
    }

    int matchlength(size_t from, size_t at) const {
        // The limit guards at + l; from lies before at, so it stays in range too. The two ranges
        // may overlap, which the format allows: a run of one byte matches itself at distance 1.
        int limit = static_cast<int>(std::min<size_t>(MAX_MATCH, data.size() - at));
        int l = 0;
        while (l < limit && data[from + l] == data[at + l]) ++l;
        return l;
    }

    // Bits needed to code the block's symbols with the given code lengths.
    uint64_t symbolbits(const BlockCode& code) const {
        // Starts with the end-of-block symbol, which writesymbols adds after the others.
        uint64_t total = code.literal[256];
        for (const Symbol& s : symbols) {
            if (!s.distance) {
                total += code.literal[s.length];
                continue;
            }
            int lc = lengthcode(s.length), dc = distancecode(s.distance);
            total += code.literal[257 + lc] + DEFLATE_LENGTH_EXTRA[lc] + code.distance[dc] + DEFLATE_DISTANCE_EXTRA[dc];
        }
        return total;
    }

    void writesymbols(const BlockCode& code) {
        std::vector<uint16_t> literal = canonicalcodes(code.literal), distance = canonicalcodes(code.distance);
        for (const Symbol& s : symbols) {
            if (!s.distance) {
                bits.code(literal[s.length], code.literal[s.length]);
                continue;
            }
            int lc = lengthcode(s.length), dc = distancecode(s.distance);
            bits.code(literal[257 + lc], code.literal[257 + lc]);
            bits.bits(s.length - DEFLATE_LENGTH_BASE[lc], DEFLATE_LENGTH_EXTRA[lc]);
            bits.code(distance[dc], code.distance[dc]);
            bits.bits(s.distance - DEFLATE_DISTANCE_BASE[dc], DEFLATE_DISTANCE_EXTRA[dc]);
        }
        bits.code(literal[256], code.literal[256]);
    }

    // The symbols must stand for exactly the bytes from..to, since a stored block copies those
    // bytes instead. On a tie stored wins over fixed, and fixed over dynamic.
    void writeblock(size_t from, size_t to, bool final) {
        std::vector<uint32_t> literalfrequency(286, 0), distancefrequency(30, 0);
        for (const Symbol& s : symbols) {
            if (!s.distance) {
                ++literalfrequency[s.length];
            } else {
                ++literalfrequency[257 + lengthcode(s.length)];
                ++distancefrequency[distancecode(s.distance)];
            }
        }
        literalfrequency[256] = 1;
        BlockCode dynamic{codelengths(literalfrequency, 15), codelengths(distancefrequency, 15)};
        // The fixed code has 288 lengths although 286 and 287 are never sent; leaving them out
        // would change the canonical codes of the 9-bit symbols.
        BlockCode fixed{std::vector<uint8_t>(288, 8), std::vector<uint8_t>(30, 5)};
        std::fill(fixed.literal.begin() + 144, fixed.literal.begin() + 256, 9);
        std::fill(fixed.literal.begin() + 256, fixed.literal.begin() + 280, 7);

        // The dynamic header: both length lists run-length coded as one.
        size_t literals = 286, distances = 30;
        while (literals > 257 && !dynamic.literal[literals - 1]) --literals;
        while (distances > 1 && !dynamic.distance[distances - 1]) --distances;
        // Joined into one list because a run may cross from the literal lengths into the distance
        // lengths.
        std::vector<uint8_t> all(dynamic.literal.begin(), dynamic.literal.begin() + literals);
        all.insert(all.end(), dynamic.distance.begin(), dynamic.distance.begin() + distances);
        std::vector<std::pair<int, int>> runs = runlengths(all);
        std::vector<uint32_t> runfrequency(19, 0);
        for (auto [symbol, extra] : runs) ++runfrequency[symbol];
        std::vector<uint8_t> runlengthcode = codelengths(runfrequency, 7);
        int lengthcodes = 19;
        while (lengthcodes > 4 && !runlengthcode[DEFLATE_CODE_LENGTH_ORDER[lengthcodes - 1]]) --lengthcodes;
        // 14 bits hold the three counts (5 + 5 + 4), followed by 3 bits for each code length sent.
        uint64_t header = 14 + 3 * lengthcodes;
        for (auto [symbol, extra] : runs) header += runlengthcode[symbol] + extrabitsof(symbol);

        uint64_t dynamicbits = 3 + header + symbolbits(dynamic);
        uint64_t fixedbits = 3 + symbolbits(fixed);
        // An upper estimate: each piece is charged 3 header bits, up to 7 of padding and 32 for
        // the length and its complement.
        uint64_t storedbits = (to - from) * 8 + ((to - from) / 65535 + 1) * (32 + 3 + 7);
        if (storedbits <= dynamicbits && storedbits <= fixedbits) {
            writestored(from, to, final);
        } else if (fixedbits <= dynamicbits) {
            bits.bits(final, 1);
            bits.bits(1, 2);
            writesymbols(fixed);
        } else {
            bits.bits(final, 1);
            bits.bits(2, 2);
            bits.bits(static_cast<uint32_t>(literals - 257), 5);
            bits.bits(static_cast<uint32_t>(distances - 1), 5);
            bits.bits(lengthcodes - 4, 4);
            for (int i = 0; i < lengthcodes; ++i) bits.bits(runlengthcode[DEFLATE_CODE_LENGTH_ORDER[i]], 3);
            std::vector<uint16_t> runcodes = canonicalcodes(runlengthcode);
            for (auto [symbol, extra] : runs) {
                bits.code(runcodes[symbol], runlengthcode[symbol]);
                bits.bits(extra, extrabitsof(symbol));
            }
            writesymbols(dynamic);
        }
        symbols.clear();
    }

    void writestored(size_t from, size_t to, bool final) {
        // Runs at least once, so an empty range would still give a valid block. Only the last
        // piece of the final block carries the final bit.
        do {
            size_t piece = std::min<size_t>(to - from, 65535);
            bool last = final && from + piece == to;
            bits.bits(last, 1);
            bits.bits(0, 2);
            // The length field starts on a byte boundary, so padding must come between the header
            // and it.
            bits.align();
            bits.bits(static_cast<uint32_t>(piece), 16);
            bits.bits(static_cast<uint32_t>(piece ^ 0xFFFF), 16);
            for (size_t i = 0; i < piece; ++i) bits.bits(data[from + i], 8);
            from += piece;
        } while (from < to);
    }

    std::span<const uint8_t> data;
    std::vector<uint8_t>& output;
    // Declared after output because members are initialised in declaration order and this one
    // binds to it.
    BitOutput bits{output};
    std::vector<Symbol> symbols;
};

}  // namespace

std::vector<uint8_t> deflatebytes(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    Encoder(data, out).run();
    return out;
}

uint32_t crc32of(std::span<const uint8_t> data) {
    // Built on the first call and then shared. Each entry is the effect of shifting one byte,
    // lowest bit first, through the CRC polynomial.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The register starts and ends inverted, so leading zero bytes change the result and empty
    // input gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) crc = table[(crc ^ b) & 255] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
