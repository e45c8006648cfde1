// The PNG decoder. It streams: the zlib data of the IDAT chunks are inflated in chunk mode
// and handed over in 16 KB blocks to the row stage (pngconsume), which removes the row
// filters in a single row buffer and converts each finished row straight into the
// destination. No image-sized memory is used, and decoding stops as soon as every row
// still to come would fall below the destination.
//
// Supported: colour types 0, 2, 3, 4 and 6 at depth 8, and types 0 and 3 at depths 1, 2
// and 4; no interlace and Adam7; tRNS as palette alpha or colour key. CRCs and the
// Adler-32 are not checked; gamma, colour and background chunks do not affect the output.
//
// Damage: a bad signature or header, a chunk that runs past the data before the first
// IDAT, a missing IDAT and a zlib stream that is damaged or ends before its final block
// all give -1, and so does a stream that ends, even with a final block, before the last
// row that can land in the destination; rows decoded before the damage was found stay in
// the destination. Each refusal records the check that failed for pictureerror(); for
// damaged zlib data that is the deflate decoder's own reason. Bytes beyond the last row
// of the picture (or of its last pass) are not decoded as further rows, so nothing below
// the picture is ever written.
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "picture/decoders.h"
#include "picture/picture.h"
#include "resource/bytes.h"
#include "resource/inflate.h"
#include "resource/resource.h"

namespace {

struct PngPass {
    int column, row;          // first pixel of the pass
    int columnstep, rowstep;  // powers of two
};

constexpr PngPass adam7passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr PngPass singlepass = {0, 0, 1, 1};

constexpr int ROWBUFFERBYTES = 65536;

struct PngState {
    // Header.
    int width, height, depth, colourtype, interlaced;
    int samples;    // per pixel
    int filterbpp;  // bytes per pixel for the filters (1 below depth 8)
    uint32_t palette[256];
    int palettecount;
    uint32_t colourkey;  // 0 = none (a real key is opaque, so never 0)

    // Destination.
    uint8_t* base;
    int64_t pitch;
    int destwidth, destheight, xoffset, yoffset;

    // Current pass.
    const PngPass* passes;
    int passcount;
    int pass;
    int passwidth;            // pixels per row of this pass
    int rowbytes;             // bytes per row of this pass, without the filter byte
    int64_t desty;            // destination row of the current picture row
    int firstvisible;         // pass pixels [firstvisible, endvisible) land inside the
    int endvisible;           // destination's columns
    int rowposition;          // bytes of the current row unfiltered; -1 before its filter byte
    int filtertype;
    bool finished;            // no further rows are decoded

    // The row being unfiltered and the previous row of the same pass ("up"); the two
    // buffers swap roles after every row.
    uint8_t rows[2][ROWBUFFERBYTES];
    uint8_t* row;
    uint8_t* previous;
};

PngState png;

int64_t rowlength(int64_t pixels) {
    return (int64_t{png.samples} * pixels * png.depth + 7) / 8;
}

// Sets up the current pass, skipping passes that hold no pixel (the last one is never
// skipped), and its clipping against the destination.
void pngbeginpass() {
    while (png.pass < png.passcount - 1 &&
           (png.passes[png.pass].column >= png.width || png.passes[png.pass].row >= png.height))
        png.pass++;
    const PngPass& p = png.passes[png.pass];
    if (p.row >= png.height) {  // the last Adam7 pass of a one-row picture
        png.finished = true;
        return;
    }
    png.passwidth = static_cast<int>((int64_t{p.columnstep} - p.column + png.width - 1) / p.columnstep);
    png.rowbytes = static_cast<int>(rowlength(png.passwidth));
    png.row = png.rows[0];
    png.previous = png.rows[1];
    std::memset(png.previous, 0, png.rowbytes);
    png.desty = int64_t{png.yoffset} + p.row;

    const int64_t x0 = int64_t{png.xoffset} + p.column;
    const int64_t step = p.columnstep;
    const int64_t first = x0 >= 0 ? 0 : (-x0 + step - 1) / step;
    const int64_t end = x0 >= png.destwidth ? 0 : (png.destwidth - x0 + step - 1) / step;
    png.firstvisible = static_cast<int>(first < png.passwidth ? first : png.passwidth);
    png.endvisible = static_cast<int>(end < png.passwidth ? end : png.passwidth);
    if (png.endvisible < png.firstvisible) png.endvisible = png.firstvisible;
    png.rowposition = -1;
}

int paeth(int left, int up, int upleft) {
    const int pa = std::abs(up - upleft);
    const int pb = std::abs(left - upleft);
    const int pc = std::abs(left + up - 2 * upleft);
    const int leftorupleft = pa <= pc ? left : upleft;
    return pa <= pb ? leftorupleft : (pb <= pc ? up : upleft);
}

#ifdef __SSE2__
// Paeth for four bytes per pixel, a whole pixel at a time in 16-bit lanes: the same
// choice as paeth() for every byte. Covers the pixels [start, end) of a row, where start
// is at least one pixel in and both are pixel boundaries.
void paeth4(const uint8_t* in, uint8_t* row, const uint8_t* up, int start, int end) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i left = load(row + start - 4), upleft = load(up + start - 4);
    for (int i = start; i < end; i += 4) {
        const __m128i above = load(up + i);
        const __m128i bc = _mm_sub_epi16(above, upleft), ac = _mm_sub_epi16(left, upleft);
        const __m128i pa = absolute(bc), pb = absolute(ac), pc = absolute(_mm_add_epi16(bc, ac));
        const __m128i notleft = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i upleftnotup = _mm_cmpgt_epi16(pb, pc);
        const __m128i other = _mm_or_si128(_mm_and_si128(upleftnotup, upleft), _mm_andnot_si128(upleftnotup, above));
        const __m128i predictor = _mm_or_si128(_mm_and_si128(notleft, other), _mm_andnot_si128(notleft, left));
        const __m128i value =
            _mm_and_si128(_mm_add_epi16(load(in + i), predictor), _mm_set1_epi16(0xFF));
        const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(value, zero));
        std::memcpy(row + i, &packed, 4);
        left = value;
        upleft = above;
    }
}
#endif

// Unfilters the bytes [start, end) of the current row; bpp is a constant in every
// instance, so the loops unroll.
template <int bpp>
void unfilterbytes(int type, const uint8_t* in, uint8_t* row, const uint8_t* up, int start, int end) {
    in -= start;  // in[i] is the filtered byte of row[i]
    // The first pixel has no left neighbour: left and up-left read as 0.
    const int head = end < bpp ? end : bpp;
    for (int i = start; i < head; i++) {
        const int filtered = in[i];
        row[i] = static_cast<uint8_t>(type == 0 ? filtered
                                      : type == 1 ? filtered
                                      : type == 3 ? filtered + (up[i] >> 1)
                                                  : filtered + up[i]);  // Up, and Paeth with only up
    }
    if (start < head) start = head;
    switch (type) {
        case 0:
            std::memcpy(row + start, in + start, end - start);
            break;
        case 1:
            for (int i = start; i < end; i++) row[i] = static_cast<uint8_t>(in[i] + row[i - bpp]);
            break;
        case 2:
            for (int i = start; i < end; i++) row[i] = static_cast<uint8_t>(in[i] + up[i]);
            break;
        case 3:
            for (int i = start; i < end; i++) row[i] = static_cast<uint8_t>(in[i] + ((row[i - bpp] + up[i]) >> 1));
            break;
        default:  // 4 (Paeth), and 5, which is read as Paeth
#ifdef __SSE2__
            if (bpp == 4) {
                // Whole pixels go four bytes at a time; a row piece that ends inside a
                // pixel finishes byte by byte.
                const int whole = start + ((end - start) & ~3);
                if (start % 4 == 0) {
                    paeth4(in, row, up, start, whole);
                    start = whole;
                }
            }
#endif
            for (int i = start; i < end; i++)
                row[i] = static_cast<uint8_t>(in[i] + paeth(row[i - bpp], up[i], up[i - bpp]));
            break;
    }
}

// Unfilters n bytes of the current row, starting at png.rowposition.
void unfilter(const uint8_t* in, int n) {
    const int start = png.rowposition, end = start + n;
    switch (png.filterbpp) {
        case 1:
            unfilterbytes<1>(png.filtertype, in, png.row, png.previous, start, end);
            break;
        case 2:
            unfilterbytes<2>(png.filtertype, in, png.row, png.previous, start, end);
            break;
        case 3:
            unfilterbytes<3>(png.filtertype, in, png.row, png.previous, start, end);
            break;
        default:
            unfilterbytes<4>(png.filtertype, in, png.row, png.previous, start, end);
            break;
    }
}

// Converts the visible pixels of the finished row into the destination.
void writerow() {
    const PngPass& p = png.passes[png.pass];
    const int first = png.firstvisible, end = png.endvisible;
    if (first >= end) return;
    const int step = p.columnstep;
    const int64_t x = int64_t{png.xoffset} + p.column + int64_t{first} * step;
    uint32_t* out = reinterpret_cast<uint32_t*>(png.base + png.desty * png.pitch) + x;
    const uint8_t* row = png.row;
    switch (png.colourtype) {
        case 2:
            for (int k = first; k < end; k++, out += step) {
                const uint8_t* s = row + 3 * k;
                uint32_t pixel = 0xFF000000u | s[0] << 16 | s[1] << 8 | s[2];
                if (png.colourkey && pixel == png.colourkey) pixel &= 0x00FFFFFF;
                *out = pixel;
            }
            break;
        case 6:
            for (int k = first; k < end; k++, out += step) {
                const uint8_t* s = row + 4 * k;
                *out = uint32_t{s[3]} << 24 | s[0] << 16 | s[1] << 8 | s[2];
            }
            break;
        case 4:
            for (int k = first; k < end; k++, out += step) {
                const uint8_t* s = row + 2 * k;
                *out = uint32_t{s[1]} << 24 | (png.palette[s[0]] & 0x00FFFFFF);
            }
            break;
        default:  // 0 and 3: palette indices, most significant bits first below depth 8
            // Below depth 8 each sample is masked out of its byte, so only the first
            // 2^depth entries are ever read: the same colours as repeating those entries
            // through the whole palette and indexing it with the shifted byte.
            if (png.depth == 8) {
                for (int k = first; k < end; k++, out += step) *out = png.palette[row[k]];
            } else {
                const int depth = png.depth;
                const int mask = (1 << depth) - 1;
                for (int k = first; k < end; k++, out += step) {
                    const int bit = k * depth;
                    *out = png.palette[(row[bit >> 3] >> (8 - depth - (bit & 7))) & mask];
                }
            }
            break;
    }
}

// Writes the finished row, makes it the next row's "up" and moves on, to the next pass
// when this one is done (which starts again from a zero "up" row).
void finishrow() {
    if (png.desty >= 0 && png.desty < png.destheight) writerow();
    std::swap(png.row, png.previous);
    const PngPass& p = png.passes[png.pass];
    png.desty += p.rowstep;
    if (png.desty >= int64_t{png.yoffset} + png.height) {
        // Rows past the picture's height are never written, in either mode.
        if (png.pass + 1 < png.passcount) {
            png.pass++;
            pngbeginpass();
        } else {
            png.finished = true;
        }
    }
}

// Whether rows still to come can land in the destination.
bool rowswanted() {
    if (png.finished) return false;
    const bool lastpass = png.pass == png.passcount - 1;
    return !(png.desty >= png.destheight && lastpass);
}

// The inflate sink: takes any number of bytes, keeping its place inside a row between
// calls. Returns 1 while later rows can still be visible, 0 once nothing more is wanted.
int pngconsume(const uint8_t* bytes, int count) {
    int i = 0;
    while (i < count && !png.finished) {
        if (png.rowposition < 0) {
            png.filtertype = bytes[i++];
            if (png.filtertype > 5) {
                // An unknown filter ends the picture here; what was decoded stays.
                png.finished = true;
                break;
            }
            png.rowposition = 0;
            continue;
        }
        int n = png.rowbytes - png.rowposition;
        if (n > count - i) n = count - i;
        unfilter(bytes + i, n);
        i += n;
        png.rowposition += n;
        if (png.rowposition == png.rowbytes) {
            png.rowposition = -1;
            finishrow();
        }
    }
    return rowswanted() ? 1 : 0;
}

// ---- Chunks ----------------------------------------------------------------------------

bool chunkis(const uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

bool validsignature(const uint8_t* data, int length) {
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || length < 8) return picturerefusal.refuse("signature is cut off");
    return std::memcmp(data, signature, 8) == 0 || picturerefusal.refuse("signature is not the PNG signature");
}

// The IHDR values: sizes of 1 to 2^31 - 1, and the depths, colour types and methods this
// decoder reads.
bool validheader(const uint8_t* body) {
    const uint32_t width = be32(body), height = be32(body + 4);
    const int depth = body[8], colourtype = body[9];
    if (width < 1 || width > 0x7FFFFFFF || height < 1 || height > 0x7FFFFFFF)
        return picturerefusal.refuse("width or height is 0 or above 2^31 - 1");
    if (depth == 16) return picturerefusal.refuse("16-bit samples are not supported");
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
        return picturerefusal.refuse("bit depth is not 1, 2, 4, 8 or 16");
    if (colourtype != 0 && colourtype != 2 && colourtype != 3 && colourtype != 4 && colourtype != 6)
        return picturerefusal.refuse("colour type is not 0, 2, 3, 4 or 6");
    // Truecolour and grey-with-alpha pictures exist only at depth 8 (and 16) in PNG; at
    // a lower depth their rows would be read as 8-bit samples past the row's end.
    if ((colourtype == 2 || colourtype == 4 || colourtype == 6) && depth != 8)
        return picturerefusal.refuse("colour type 2, 4 or 6 below depth 8");
    if (body[10] != 0) return picturerefusal.refuse("compression method is not 0");
    if (body[11] != 0) return picturerefusal.refuse("filter method is not 0");
    return body[12] <= 1 || picturerefusal.refuse("interlace method is not 0 or 1");
}

// IHDR, the first chunk: the picture's size and layout, and the grey ramp that grey
// samples index.
bool headerchunk(const uint8_t* body, uint32_t length, int64_t offset) {
    if (offset != 8) return picturerefusal.refuse("IHDR comes a second time");
    if (length < 13) return picturerefusal.refuse("IHDR is shorter than 13 bytes");
    if (!validheader(body)) return false;
    png.width = static_cast<int>(be32(body));
    png.height = static_cast<int>(be32(body + 4));
    png.depth = body[8];
    png.colourtype = body[9];
    png.interlaced = body[12];
    static const int samplecount[7] = {1, 0, 3, 1, 2, 0, 4};
    png.samples = samplecount[png.colourtype];
    png.filterbpp = png.depth < 8 ? 1 : png.samples;
    if (png.colourtype == 0 || png.colourtype == 4) {
        const int levels = 1 << png.depth;
        const uint32_t scale = 255 / (levels - 1);
        for (int i = 0; i < levels; i++) png.palette[i] = 0xFF000000u + i * scale * 0x010101u;
    }
    return true;
}

// PLTE: up to 256 opaque colours.
void palettechunk(const uint8_t* body, uint32_t length) {
    png.palettecount = static_cast<int>(length / 3 < 256 ? length / 3 : 256);
    for (int i = 0; i < png.palettecount; i++) {
        const uint8_t* c = body + 3 * i;
        png.palette[i] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
    }
}

// tRNS: the transparent grey level, the RGB colour key or the palette's alpha values.
void transparencychunk(const uint8_t* body, uint32_t length) {
    if (png.colourtype == 0 && length >= 2) {
        png.palette[body[1]] &= 0x00FFFFFF;
    } else if (png.colourtype == 2 && length >= 6) {
        png.colourkey = 0xFF000000u | body[1] << 16 | body[3] << 8 | body[5];
    } else if (png.colourtype == 3) {
        const int n = static_cast<int>(length) < png.palettecount ? static_cast<int>(length) : png.palettecount;
        for (int i = 0; i < n; i++) png.palette[i] &= uint32_t{body[i]} << 24 | 0x00FFFFFF;
    }
}

// Walks the chunks from the signature to the first IDAT, reading those before it, and
// sets *idat to that chunk's offset. A chunk before it that runs past the data, and data
// that end without one, are refused.
bool findpixeldata(const uint8_t* data, int length, int64_t* idat) {
    int64_t offset = 8;
    for (;;) {
        if (offset + 8 > length) return picturerefusal.refuse("no IDAT chunk before the end of the data");
        const uint8_t* chunk = data + offset;
        const uint32_t chunklength = be32(chunk);
        const uint8_t* type = chunk + 4;
        const uint8_t* body = chunk + 8;
        if (chunklength > 0x7FFFFFFF) return picturerefusal.refuse("chunk length is above 2^31 - 1");
        if (chunkis(type, "IDAT")) {
            *idat = offset;
            return png.width != 0 || picturerefusal.refuse("IDAT comes before IHDR");
        }
        if (offset + 8 + int64_t{chunklength} > length)
            return picturerefusal.refuse("chunk runs past the end of the data");
        if (offset == 8 && !chunkis(type, "IHDR")) return picturerefusal.refuse("IHDR is not the first chunk");
        if (chunkis(type, "IHDR")) {
            if (!headerchunk(body, chunklength, offset)) return false;
        } else if (chunkis(type, "PLTE")) {
            palettechunk(body, chunklength);
        } else if (chunkis(type, "tRNS")) {
            transparencychunk(body, chunklength);
        }
        offset += 12 + int64_t{chunklength};
    }
}

// ---- Decoding ----------------------------------------------------------------------------

// Forgets the previous picture's header and colours.
void startpicture() {
    png.width = 0;
    png.colourkey = 0;
    png.palettecount = 0;
    for (uint32_t& entry : png.palette) entry = 0xFF000000u;
}

// Takes the destination and sets up the first pass.
void startrows(void* base, int pitch, int destwidth, int destheight, int xoffset, int yoffset) {
    png.base = static_cast<uint8_t*>(base);
    png.pitch = pitch;
    png.destwidth = destwidth;
    png.destheight = destheight;
    png.xoffset = xoffset;
    png.yoffset = yoffset;
    png.passes = png.interlaced ? adam7passes : &singlepass;
    png.passcount = png.interlaced ? 7 : 1;
    png.pass = 0;
    png.finished = false;
    pngbeginpass();
}

}  // namespace

int decodepng(const uint8_t* data, int length, void* base, int pitch, int destwidth, int destheight, int xoffset,
              int yoffset) {
    picturerefusal.clear();
    if (!validsignature(data, length)) return -1;
    startpicture();
    int64_t offset;
    if (!findpixeldata(data, length, &offset)) return -1;
    if (rowlength(png.width) + 1 > ROWBUFFERBYTES) return refusepicture("rows are longer than 65535 bytes");
    startrows(base, pitch, destwidth, destheight, xoffset, yoffset);

    const uint8_t* idat = data + offset;
    // The deflate decoder's own reason says what was wrong with the zlib data.
    if (inflatechunks(idat + 8, static_cast<int>(be32(idat)), data + length, pngconsume) < 0)
        return refusepicture(resourceerror());
    // A stream that ended while rows could still be visible was cut short, even when its
    // last block was marked final.
    return rowswanted() ? refusepicture("pixel data end before the last row") : 0;
}
