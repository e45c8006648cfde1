// Pixel conversion from the game's frame into a display's format, and the 8-bit palettes
// that go with it. Shared by every backend: a backend whose display does not take the
// game's 32-bit pixels draws the frame in memory and converts it when it shows the frame.
#pragma once

#include <cstdint>

// One 8-bit palette entry, in the order the display takes it.
struct PaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

// Palette entry flags: left to the system, or reserved for this program.
constexpr uint8_t PALETTE_EXPLICIT = 2;
constexpr uint8_t PALETTE_NOCOLLAPSE = 4;

// The 8-bit palette, and the display pixel of every entry for an 8-bit frame shown on a
// deeper display.
extern PaletteEntry paletteentries[256];
extern uint32_t palettelookup[256];

// The 32-to-8-bit dither: the blue, green, red and alpha offsets (bytes 0 to 3), which step
// before every line, and the parity bit that swaps the checkerboard from call to call.
extern uint32_t ditheroffsets;
extern int ditherparity;

// Converts width x height pixels of the frame (format `screenbits`, 32 or 8) at src, lines
// srcpitch bytes apart, into dst in the display format dstbits (8, 15, 16, 24 or 32), lines
// dstpitch bytes apart. Does nothing for sizes that are not positive or for a pair of
// formats it does not know. The 24-bit path converts whole groups of 4 pixels and the
// 8-bit path whole groups of 8; the pixels to the right of them are left alone.
void convertpixels(const void* src, int srcpitch, int width, int height, void* dst, int dstbits,
                   int dstpitch);

// Builds the fixed palette that 32-bit frames are dithered into on an 8-bit display: a grid
// of red x blue levels and a ramp of green levels. Full screen (`fullscreenflag` nonzero)
// takes 13 blue levels and every entry up to 239; a window takes 12 and leaves entries 0-9
// and 246-255 to the system.
void makeconversionpalette();

// Fills palettelookup[first .. first+count-1] from paletteentries for a display of
// displaybits (15, 16, 24 or 32). Entries outside 0..255 are ignored.
void updatepalettelookup(int first, int count, int displaybits);
