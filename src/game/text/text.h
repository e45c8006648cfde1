// The game's two text printers, drawing straight into the locked frame (frametarget):
// printfixed with a 6 x 8 bitmap font and an optional background, printscaled with an
// outline font filled scanline by scanline at any cell size.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// One decoded outline point: grid column and row, the offset from this point's index to
// the next point of its contour (+1, or back to the contour's first point) and 1 for a
// curve (quadratic control) point, 0 for a corner.
struct GlyphPoint {
    int8_t x;
    int8_t y;
    int8_t next;
    uint8_t curve;
};

constexpr int OUTLINEEND = 0x7FF;  // the code that ends a character in the outline stream

// Bitmap glyphs by character code: byte i is column i, bit r of it row r (bit 0 at the top).
extern const std::array<std::array<uint8_t, 6>, 256> fixedfont;

// The outlines of characters 32..127 as written in the source: points "x,y", a 'c' after
// a curve point, a '*' after the last point of a contour.
extern const char* const outlineshapes[96];

// The same outlines packed as 11-bit codes, least significant bit first.
extern const std::span<const uint8_t> outlinefont;

// The outlines decoded by character code (on printscaled's first call).
extern GlyphPoint glyphpoints[256][64];
extern uint8_t glyphcount[256];

// Draws the formatted text with its top-left corner at (x, y): fg for set glyph bits, bg
// for clear ones unless bg is negative (transparent).
void printfixed(int x, int y, int fg, int bg, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Draws the formatted text filled with colour, each character in a cell of w x h pixels,
// the first cell's top-left corner at (x, y).
void printscaled(float x, float y, float w, float h, int colour, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));
