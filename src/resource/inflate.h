// The deflate decoder (RFC 1951) shared by the resource reader and the PNG decoder.
//
// There is one decoder state for the whole program. The resource reader uses it to
// decompress a deflated ZIP member incrementally (each readresource decodes only as far
// as the request needs and keeps the last 32 KB for short backward seeks); the PNG
// decoder uses it through inflatechunks, one pass over the zlib stream spread over a
// picture's IDAT chunks. The two never overlap: a picture is read whole and closed
// before it is decoded. Running inflatechunks invalidates a resource's decoder state,
// so a deflated resource read afterwards simply restarts its member.
//
// Damaged data never make the decoder read or write outside its buffers: bad code
// lengths, over-subscribed or incomplete codes, bad repeats, symbols 286/287, distance
// codes 30/31, distances beyond the bytes produced, a bad stored-block length check and
// data that end before the final block all make the decode fail.
#pragma once

#include <cstdint>

// Receives decoded bytes in output order, count > 0. Returns 1 while more output is
// wanted, 0 once the caller needs nothing more (decoding then stops and counts as
// success).
using InflateSink = int (*)(const uint8_t* bytes, int count);

// Decodes the zlib stream of a PNG, whose data start in the first IDAT chunk and go on
// through the IDAT chunks that follow it directly.
//
//   idat    first data byte of the first IDAT chunk (just after its type field)
//   length  that chunk's data length, as stored in its header
//   end     one past the last byte of the PNG held in memory; nothing at or after it is
//           read, and a chunk that claims more bytes than remain is cut at end
//   sink    the PNG row stage
//
// Chunks are walked in place: after a chunk's data come its 4-byte CRC and the next
// chunk's 4-byte big-endian length and 4-byte type; the stream continues in the next
// chunk only while that type is "IDAT". A deflate code may straddle the seam between
// two chunks. The 2-byte zlib header is read and ignored; the Adler-32 at the end is not
// read. The sink receives the output in blocks of 16384 bytes, and after the final block
// the rest (at most 16384 bytes plus one match, in one or two calls); once a call for a
// full block has returned 0, decoding stops.
//
// Returns 0 when the final block was decoded (every byte handed on) or the sink asked
// to stop, -1 when the stream is damaged or ends before its final block (the sink may
// have received bytes before the damage was found).
int inflatechunks(const uint8_t* idat, int length, const uint8_t* end, InflateSink sink);

// Resource reading (used by readresource for a deflated member of the open resource):
// delivers output bytes [position, end) of the member into buffer. Returns 0 on success,
// -1 when the data are damaged or end before byte end.
int inflateresource(uint8_t* buffer, int32_t position, int32_t end);

// Marks the window as holding nothing, so that the next inflateresource restarts the
// member from its first compressed byte (openresource does this for every member).
void inflateinvalidate();

// The decoder state. Internal to the decoder; declared here so that tests and tools can
// look at it.
struct InflateState {
    int filemode;                // 1 while a resource is decoded, 0 for PNG chunks
    uint8_t inputbuffer[65536];  // file mode: compressed bytes read from the stream

    // Bit reader: bits are taken from the bottom of bitbuffer, which holds bitcount bits;
    // the bytes [next, inputend) follow. Once the input has run out, zero bytes are fed
    // and counted in paddingbits, so that reading into them can be detected.
    uint64_t bitbuffer;
    int bitcount;
    int paddingbits;
    const uint8_t* next;
    const uint8_t* inputend;

    // Chunk mode: the end of the picture's data, which the chunk walk never passes.
    const uint8_t* pictureend;

    uint8_t window[32768];  // output byte p lives at window[p % 32768]
    int64_t produced;       // bytes decoded since the start of the stream
    int64_t flushmark;      // the next multiple of 16384 at which bytes are handed on
    int blockstate;         // 0 before a header, 1 stored block, 2 coded block, 3 after the final block
    int finalblock;         // the final-block bit of the current block
    int32_t storedleft;     // bytes of the current stored block still to copy

    // The current resource request: output byte p goes to requestbuffer[p - requeststart].
    uint8_t* requestbuffer;
    int64_t requeststart;
    int64_t requestend;
    InflateSink sink;
    int sinkstopped;

    // Code tables of the current block. Fast entries hold symbol | length << 9, indexed
    // by the next 9 (literal/length) or 6 (distance) input bits; length 0 sends the
    // decoder to the canonical bit-by-bit walk.
    int16_t codelengths[320];
    int16_t literalsymbols[288];
    int16_t literalcounts[16];  // [k] = number of literal/length codes of length 1..k
    int16_t distancesymbols[32];
    int16_t distancecounts[16];
    uint16_t literalfast[512];
    uint16_t distancefast[64];
};
extern InflateState inflatestate;
