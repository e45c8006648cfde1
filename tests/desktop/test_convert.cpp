// Pixel conversion: every source/destination pair, the narrow widths that leave pixels
// alone, and the 8-bit dither against the conversion palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/convert.h"
#include "shell/shell.h"

namespace {

// A frame in the game's format with a few spare bytes, and a destination pre-filled with
// a marker byte so that untouched pixels show.
struct Frame {
    int width, height;
    std::vector<uint32_t> pixels;
    Frame(int w, int h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * h + 4, fill) {}
    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

constexpr uint8_t untouched = 0xA5;

std::vector<uint8_t> convert(Frame& f, int dstbits, int dstpitch) {
    std::vector<uint8_t> out(size_t(dstpitch) * f.height, untouched);
    screenbits = 32;
    convertpixels(f.pixels.data(), f.width * 4, f.width, f.height, out.data(), dstbits, dstpitch);
    return out;
}

uint16_t get16(const std::vector<uint8_t>& v, size_t offset) {
    uint16_t w;
    std::memcpy(&w, v.data() + offset, 2);
    return w;
}

struct PackedCase {
    uint32_t pixel;
    uint16_t rgb555, rgb565;
};

TEST(ConvertPixels, PackedFormatsTruncateEachField) {
    const PackedCase cases[] = {
        {0x00FFFFFF, 0x7FFF, 0xFFFF}, {0x00808080, 0x4210, 0x8410}, {0xFF000000, 0x0000, 0x0000},
        {0x00FF0000, 0x7C00, 0xF800}, {0x0000FF00, 0x03E0, 0x07E0}, {0x000000FF, 0x001F, 0x001F},
        {0x00070307, 0x0000, 0x0000}, {0x00080408, 0x0401, 0x0821}, {0xAB123456, 0x08CA, 0x11AA},
    };
    for (const PackedCase& c : cases) {
        Frame f(3, 2, c.pixel);
        const auto out15 = convert(f, 15, 8);
        const auto out16 = convert(f, 16, 8);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                EXPECT_EQ(get16(out15, y * 8 + 2 * x), c.rgb555) << std::hex << c.pixel;
                EXPECT_EQ(get16(out16, y * 8 + 2 * x), c.rgb565) << std::hex << c.pixel;
            }
        // The bytes past the converted width of each line stay as they were.
        EXPECT_EQ(out16[6], untouched);
        EXPECT_EQ(out16[15], untouched);
    }
}

TEST(ConvertPixels, TwentyFourBitsWritesWholeGroupsOfFour) {
    Frame f(7, 3, 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 7; x++) f.at(x, y) = 0xEE000000u | uint32_t(y << 16 | x << 8 | (x + y));
    f.at(0, 0) = 0x00FFFFFF;
    const int pitch = 24;
    const auto out = convert(f, 24, pitch);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0xFF);
    for (int y = 0; y < 3; y++) {
        for (int x = y == 0 ? 1 : 0; x < 4; x++) {
            const size_t o = size_t(y) * pitch + 3 * x;
            EXPECT_EQ(out[o + 0], x + y);
            EXPECT_EQ(out[o + 1], x);
            EXPECT_EQ(out[o + 2], y);
        }
        for (int b = 12; b < pitch; b++) EXPECT_EQ(out[size_t(y) * pitch + b], untouched) << y;
    }
}

TEST(ConvertPixels, ThirtyTwoBitsCopiesEachLine) {
    Frame f(5, 3, 0);
    for (int i = 0; i < 15; i++) f.pixels[i] = 0x01010101u * uint32_t(i + 1);
    const auto out = convert(f, 32, 24);
    for (int y = 0; y < 3; y++) {
        EXPECT_EQ(std::memcmp(out.data() + y * 24, &f.at(0, y), 20), 0);
        for (int b = 20; b < 24; b++) EXPECT_EQ(out[y * 24 + b], untouched);
    }
}

TEST(ConvertPixels, NothingForEmptyRectanglesOrUnknownFormats) {
    Frame f(8, 2, 0x00FFFFFF);
    for (int bits : {8, 15, 16, 24, 32}) {
        std::vector<uint8_t> out(64, untouched);
        screenbits = 32;
        convertpixels(f.pixels.data(), 32, 0, 2, out.data(), bits, 32);
        convertpixels(f.pixels.data(), 32, 8, 0, out.data(), bits, 32);
        convertpixels(f.pixels.data(), 32, -3, 2, out.data(), bits, 32);
        convertpixels(f.pixels.data(), 32, 8, -1, out.data(), bits, 32);
        EXPECT_EQ(out, std::vector<uint8_t>(64, untouched)) << bits;
    }
    for (int bits : {0, 1, 12, 31, 64}) EXPECT_EQ(convert(f, bits, 32), std::vector<uint8_t>(64, untouched));
    std::vector<uint8_t> out(64, untouched);
    screenbits = 16;
    convertpixels(f.pixels.data(), 32, 8, 2, out.data(), 32, 32);
    screenbits = 8;
    convertpixels(f.pixels.data(), 32, 8, 2, out.data(), 8, 32);
    EXPECT_EQ(out, std::vector<uint8_t>(64, untouched));
}

TEST(ConvertPixels, EightBitFramesGoThroughThePaletteLookup) {
    for (int i = 0; i < 256; i++)
        paletteentries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    const uint8_t frame[2][5] = {{0, 1, 2, 128, 255}, {17, 34, 51, 68, 85}};
    struct Case {
        int bits, bytes;
    };
    for (Case c : {Case{15, 2}, Case{16, 2}, Case{24, 3}, Case{32, 4}}) {
        updatepalettelookup(0, 256, c.bits);
        std::vector<uint8_t> out(64, untouched);
        screenbits = 8;
        convertpixels(frame, 5, 5, 2, out.data(), c.bits, 32);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 5; x++) {
                const int i = frame[y][x];
                const int r = i, g = 255 - i, b = (i * 7) & 0xFF;
                uint32_t want = uint32_t(r << 16 | g << 8 | b);
                if (c.bits == 15) want = uint32_t((r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3);
                if (c.bits == 16) want = uint32_t((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
                uint32_t got = 0;
                std::memcpy(&got, out.data() + y * 32 + x * c.bytes, size_t(c.bytes));
                EXPECT_EQ(got, want) << c.bits << " bits, index " << i;
            }
        // An 8-bit frame converts every pixel, with no rounding of the width.
        EXPECT_EQ(out[5 * c.bytes], untouched);
    }
}

TEST(ConvertPixels, LookupIgnoresEntriesOutsideThePalette) {
    for (int i = 0; i < 256; i++) palettelookup[i] = 0x12345678;
    paletteentries[250] = {255, 255, 255, 0};
    paletteentries[0] = {255, 255, 255, 0};
    updatepalettelookup(250, 100, 16);
    updatepalettelookup(-5, 6, 15);
    EXPECT_EQ(palettelookup[249], 0x12345678u);
    EXPECT_EQ(palettelookup[250], 0xFFFFu);
    EXPECT_EQ(palettelookup[0], 0x7FFFu);
    EXPECT_EQ(palettelookup[1], 0x12345678u);
}

// The dither: colours of the conversion palette, looked up through the 8-bit indexes.
struct Dithered {
    std::vector<uint8_t> indexes;
    int pitch;
    uint8_t at(int x, int y) const { return indexes[size_t(y) * pitch + x]; }
};

Dithered dither(Frame& f) {
    const int pitch = f.width + 3;
    return {convert(f, 8, pitch), pitch};
}

bool isgrid(uint8_t index, int gridstart, int gridend) { return index >= gridstart && index < gridend; }

TEST(ConvertPixels, PaletteLayoutFullScreenAndWindow) {
    for (auto& e : paletteentries) e = {1, 2, 3, 9};
    fullscreenflag = 1;
    makeconversionpalette();
    EXPECT_EQ(paletteentries[0].red, 0);
    const PaletteEntry full207 = paletteentries[207];  // blue level 12, red level 15
    EXPECT_EQ(full207.red, 255);
    EXPECT_EQ(full207.green, 0);
    EXPECT_EQ(full207.blue, 255);
    EXPECT_EQ(paletteentries[16 * 5 + 3].red, 70);
    EXPECT_EQ(paletteentries[16 * 5 + 3].blue, 127);
    EXPECT_EQ(paletteentries[208 + 13].green, 127);
    EXPECT_EQ(paletteentries[239].green, 255);
    for (int i = 0; i < 240; i++) EXPECT_EQ(paletteentries[i].flags, PALETTE_NOCOLLAPSE) << i;
    for (int i = 240; i < 256; i++) EXPECT_EQ(paletteentries[i].flags, 9) << "left alone " << i;

    fullscreenflag = 0;
    makeconversionpalette();
    for (int i : {0, 5, 9, 246, 255}) {
        EXPECT_EQ(paletteentries[i].flags, PALETTE_EXPLICIT);
        EXPECT_EQ(paletteentries[i].red, i);
        EXPECT_EQ(paletteentries[i].green, 0);
    }
    EXPECT_EQ(paletteentries[10 + 16 * 11 + 15].blue, 255);
    EXPECT_EQ(paletteentries[10 + 16 * 1 + 0].blue, 37);
    EXPECT_EQ(paletteentries[202 + 1].green, 16);
    EXPECT_EQ(paletteentries[233].green, 255);
    for (int i = 234; i < 246; i++) {
        EXPECT_EQ(paletteentries[i].red | paletteentries[i].green | paletteentries[i].blue, 0);
        EXPECT_EQ(paletteentries[i].flags, PALETTE_NOCOLLAPSE);
    }
}

TEST(ConvertPixels, EightBitWidthRoundsDownToEight) {
    fullscreenflag = 1;
    makeconversionpalette();
    for (int width : {6, 13}) {
        Frame f(width, 4, 0x00808080);
        const Dithered d = dither(f);
        const int written = width & ~7;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < d.pitch; x++)
                EXPECT_EQ(d.at(x, y) == untouched, x >= written) << width << " wide, " << x << "," << y;
    }
}

TEST(ConvertPixels, DitherKnownOffsetsPickLevelsAfterSaturation) {
    fullscreenflag = 1;
    makeconversionpalette();
    // Offsets before the first line step from blue 0, green 0, red 0 to blue 14, green 3,
    // red 9; black saturates to level 0 whatever the offsets, white stays at the top.
    ditheroffsets = 0xFF000000u;
    ditherparity = 0;
    Frame f(8, 1, 0x00FFFFFF);
    for (int x = 4; x < 8; x++) f.at(x, 0) = 0;
    const Dithered d = dither(f);
    // Parity becomes 1; with one line (1 + 1 even) the line shows green first.
    EXPECT_EQ(d.at(0, 0), 208 + 31);
    EXPECT_EQ(d.at(1, 0), 16 * 12 + 15);
    EXPECT_EQ(d.at(4, 0), 208);
    EXPECT_EQ(d.at(5, 0), 0);
    EXPECT_EQ(ditheroffsets >> 24, 0xFFu);

    // A colour just above the offsets: blue 14 + 20, green 3 + 8, red 9 + 16 give blue
    // level (20 * 0xD00) >> 16 = 1, green level 1, red level 1.
    ditheroffsets = 0xFF000000u;
    ditherparity = 1;
    Frame g(8, 1, uint32_t((9 + 16) << 16 | (3 + 8) << 8 | (14 + 20)));
    const Dithered e = dither(g);
    // Parity becomes 0; 0 + 1 is odd, so the line shows the grid first.
    EXPECT_EQ(e.at(0, 0), 16 * 1 + 1);
    EXPECT_EQ(e.at(1, 0), 208 + 1);
    EXPECT_EQ(ditherparity, 0);
}

TEST(ConvertPixels, DitherOffsetsStepBeforeEveryLineAndOnceMore) {
    // Two lines: three steps, 0xFF09030E, 0xFF020609, then 0xFF0B0104 (the carries of the
    // blue correction reach the green byte).
    ditheroffsets = 0xFF000000u;
    Frame two(8, 2, 0);
    dither(two);
    EXPECT_EQ(ditheroffsets, 0xFF0B0104u);
    // The offsets run through 304 states and come back to where they started.
    ditheroffsets = 0xFF000000u;
    Frame cycle(8, 303, 0);
    dither(cycle);
    EXPECT_EQ(ditheroffsets, 0xFF000000u);
    // A rectangle too narrow to write still steps the dither.
    Frame narrow(6, 1, 0);
    dither(narrow);
    EXPECT_EQ(ditheroffsets, 0xFF020609u);
}

TEST(ConvertPixels, SuccessiveDithersAreComplementaryCheckerboards) {
    for (int fullscreen : {1, 0}) {
        fullscreenflag = fullscreen;
        makeconversionpalette();
        const int gridstart = fullscreen ? 0 : 10, greenstart = fullscreen ? 208 : 202;
        for (int height : {5, 6}) {
            Frame f(16, height, 0x00C08040);
            const Dithered first = dither(f);
            const Dithered second = dither(f);
            for (int y = 0; y < height; y++)
                for (int x = 0; x < 16; x++) {
                    const bool a = isgrid(first.at(x, y), gridstart, greenstart);
                    const bool b = isgrid(second.at(x, y), gridstart, greenstart);
                    EXPECT_NE(a, b) << x << "," << y;
                    // Neighbours differ within one conversion: a checkerboard.
                    if (x > 0) {
                        EXPECT_NE(a, isgrid(first.at(x - 1, y), gridstart, greenstart));
                    }
                    if (y > 0) {
                        EXPECT_NE(a, isgrid(first.at(x, y - 1), gridstart, greenstart));
                    }
                    const uint8_t index = a ? first.at(x, y) : second.at(x, y);
                    const uint8_t green = a ? second.at(x, y) : first.at(x, y);
                    EXPECT_GE(green, greenstart);
                    EXPECT_LT(green, greenstart + 32);
                    // Red 0xC0 and blue 0x40 less offsets of up to 16 and 18: red levels
                    // 11 or 12, blue levels 2 or 3.
                    const int cell = index - gridstart;
                    EXPECT_GE(cell % 16, 11);
                    EXPECT_LE(cell % 16, 12);
                    EXPECT_GE(cell / 16, 2);
                    EXPECT_LE(cell / 16, 3);
                    EXPECT_EQ(paletteentries[index].green, 0);
                }
            // The bottom line shows the grid first exactly when the parity is 0.
            EXPECT_EQ(isgrid(second.at(0, height - 1), gridstart, greenstart), ditherparity == 0);
        }
    }
}

}  // namespace
