// Pixel conversion and the 8-bit palettes. Every path is a plain integer loop over one line
// at a time; the compiler vectorises the simple ones.
#include "shell/convert.h"

#include <cstddef>
#include <cstring>

#include "shell/shell.h"

PaletteEntry paletteentries[256];
uint32_t palettelookup[256];

uint32_t ditheroffsets = 0xFF000000u;
int ditherparity = 0;

namespace {

// Layout of the conversion palette, set by makeconversionpalette: the blue level scale,
// the first index of the red x blue grid and the first index of the green ramp.
int bluemultiplier = 0x0D00;
int gridstart = 0;
int greenstart = 208;

constexpr uint8_t redlevels[16] = {0,   29,  51,  70,  89,  106, 123, 139,
                                   154, 169, 184, 199, 213, 227, 241, 255};
constexpr uint8_t greenlevels[32] = {0,   16,  28,  39,  50,  59,  69,  78,  86,  95,  103,
                                     111, 119, 127, 135, 143, 150, 158, 165, 172, 180, 187,
                                     194, 201, 208, 215, 222, 228, 235, 242, 248, 255};
constexpr uint8_t bluelevelsfull[13] = {0, 35, 61, 84, 106, 127, 146, 166, 184, 203, 220, 238, 255};
constexpr uint8_t bluelevelswindow[12] = {0, 37, 65, 90, 114, 136, 157, 178, 198, 217, 236, 255};

// The first byte of line y of an image whose lines lie pitch bytes apart.
template <typename Byte>
Byte* line(Byte* base, int y, int pitch) {
    return base + static_cast<std::ptrdiff_t>(y) * pitch;
}

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store16(uint8_t* p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

void store24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

uint32_t to15(uint32_t c) {
    return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
}

uint32_t to16(uint32_t c) {
    return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
}

// Steps the dither offsets once: blue by -5 modulo 19, green by -5 modulo 8 and red by -7
// modulo 16, as one 32-bit subtraction and one 32-bit correction, with the carries and
// borrows between the bytes that this arithmetic gives.
uint32_t stepdither(uint32_t offsets) {
    offsets -= 0x00070505u;
    uint32_t correction = 0;
    if (offsets & 0x80u) correction += 0x13u;
    if (offsets & 0x8000u) correction += 0x800u;
    if (offsets & 0x800000u) correction += 0x100000u;
    return offsets + correction;
}

uint8_t minussaturated(uint32_t value, uint32_t offset) {
    return value > offset ? static_cast<uint8_t>(value - offset) : 0;
}

// One line of the 32-to-8-bit dither. gridfirst selects the kind of line: on a line of
// the first kind the even pixels show red and blue and the odd ones green.
void ditherline(const uint8_t* src, uint8_t* dst, int width, uint32_t offsets, bool gridfirst) {
    const uint32_t ob = offsets & 0xFF, og = (offsets >> 8) & 0xFF, orr = (offsets >> 16) & 0xFF;
    for (int x = 0; x < width; x++) {
        const uint32_t c = load32(src + 4 * x);
        const uint32_t b = minussaturated(c & 0xFF, ob);
        const uint32_t g = minussaturated((c >> 8) & 0xFF, og);
        const uint32_t r = minussaturated((c >> 16) & 0xFF, orr);
        const bool grid = ((x & 1) == 0) == gridfirst;
        if (grid) {
            const uint32_t bluelevel = (b * static_cast<uint32_t>(bluemultiplier)) >> 16;
            dst[x] = static_cast<uint8_t>(gridstart + 16 * bluelevel + (r >> 4));
        } else {
            dst[x] = static_cast<uint8_t>(greenstart + (g >> 3));
        }
    }
}

void convert32to8(const uint8_t* src, int srcpitch, int width, int height, uint8_t* dst,
                  int dstpitch) {
    width &= ~7;
    ditherparity ^= 1;
    bool gridfirst = ((ditherparity + height) & 1) != 0;
    uint32_t offsets = ditheroffsets;
    for (int y = 0; y < height; y++) {
        offsets = stepdither(offsets);
        ditherline(line(src, y, srcpitch),
                   line(dst, y, dstpitch), width, offsets, gridfirst);
        gridfirst = !gridfirst;
    }
    ditheroffsets = stepdither(offsets);
}

// Converts every line with one pixel function: read(source line, x) gives the display
// pixel, write(destination line, x, pixel) stores it.
template <typename Read, typename Write>
void convertlines(const uint8_t* src, int srcpitch, int width, int height, uint8_t* dst,
                  int dstpitch, Read read, Write write) {
    for (int y = 0; y < height; y++) {
        const uint8_t* s = line(src, y, srcpitch);
        uint8_t* d = line(dst, y, dstpitch);
        for (int x = 0; x < width; x++) write(d, x, read(s, x));
    }
}

void write16(uint8_t* d, int x, uint32_t v) { store16(d + 2 * x, v); }
void write24(uint8_t* d, int x, uint32_t v) { store24(d + 3 * x, v); }
void write32(uint8_t* d, int x, uint32_t v) { std::memcpy(d + 4 * x, &v, 4); }

void convertfrom32(const uint8_t* src, int srcpitch, int width, int height, uint8_t* dst,
                   int dstbits, int dstpitch) {
    const auto pixel = [](const uint8_t* s, int x) { return load32(s + 4 * x); };
    switch (dstbits) {
    case 8:
        convert32to8(src, srcpitch, width, height, dst, dstpitch);
        break;
    case 15:
        convertlines(src, srcpitch, width, height, dst, dstpitch,
                     [](const uint8_t* s, int x) { return to15(load32(s + 4 * x)); }, write16);
        break;
    case 16:
        convertlines(src, srcpitch, width, height, dst, dstpitch,
                     [](const uint8_t* s, int x) { return to16(load32(s + 4 * x)); }, write16);
        break;
    case 24:
        convertlines(src, srcpitch, width & ~3, height, dst, dstpitch, pixel, write24);
        break;
    case 32:
        for (int y = 0; y < height; y++)
            std::memcpy(line(dst, y, dstpitch),
                        line(src, y, srcpitch), 4 * static_cast<size_t>(width));
        break;
    default:
        break;
    }
}

void convertfrom8(const uint8_t* src, int srcpitch, int width, int height, uint8_t* dst,
                  int dstbits, int dstpitch) {
    const auto lookup = [](const uint8_t* s, int x) { return palettelookup[s[x]]; };
    switch (dstbits) {
    case 15:
    case 16:
        convertlines(src, srcpitch, width, height, dst, dstpitch, lookup, write16);
        break;
    case 24:
        convertlines(src, srcpitch, width, height, dst, dstpitch, lookup, write24);
        break;
    case 32:
        convertlines(src, srcpitch, width, height, dst, dstpitch, lookup, write32);
        break;
    default:
        break;
    }
}

// The display pixel of one palette colour at displaybits (15, 16, 24 or 32).
uint32_t displaypixel(int red, int green, int blue, int displaybits) {
    const uint32_t c = (static_cast<uint32_t>(red & 0xFF) << 16) |
                       (static_cast<uint32_t>(green & 0xFF) << 8) | static_cast<uint32_t>(blue & 0xFF);
    switch (displaybits) {
    case 15: return to15(c);
    case 16: return to16(c);
    default: return c;
    }
}

}  // namespace

void convertpixels(const void* src, int srcpitch, int width, int height, void* dst, int dstbits,
                   int dstpitch) {
    if (width <= 0 || height <= 0) return;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    if (screenbits == 32)
        convertfrom32(s, srcpitch, width, height, d, dstbits, dstpitch);
    else if (screenbits == 8)
        convertfrom8(s, srcpitch, width, height, d, dstbits, dstpitch);
}

void makeconversionpalette() {
    const bool full = fullscreenflag != 0;
    const uint8_t* bluelevels = full ? bluelevelsfull : bluelevelswindow;
    const int bluecount = full ? 13 : 12;
    bluemultiplier = full ? 0x0D00 : 0x0C00;
    gridstart = full ? 0 : 10;
    greenstart = full ? 208 : 202;

    if (!full) {
        for (int i = 0; i < 256; i++)
            if (i < 10 || i >= 246)
                paletteentries[i] = {static_cast<uint8_t>(i), 0, 0, PALETTE_EXPLICIT};
        for (int i = 234; i < 246; i++) paletteentries[i] = {0, 0, 0, PALETTE_NOCOLLAPSE};
    }
    for (int b = 0; b < bluecount; b++)
        for (int r = 0; r < 16; r++)
            paletteentries[gridstart + 16 * b + r] = {redlevels[r], 0, bluelevels[b],
                                                      PALETTE_NOCOLLAPSE};
    for (int g = 0; g < 32; g++)
        paletteentries[greenstart + g] = {0, greenlevels[g], 0, PALETTE_NOCOLLAPSE};
}

void updatepalettelookup(int first, int count, int displaybits) {
    for (int i = first < 0 ? 0 : first; i < first + count && i < 256; i++) {
        const PaletteEntry& e = paletteentries[i];
        palettelookup[i] = displaypixel(e.red, e.green, e.blue, displaybits);
    }
}
