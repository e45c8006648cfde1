// The PCX decoder for version 5 files with run-length coding and 8 bits per plane: one
// plane of palette indices (the 256-colour palette in the last 768 bytes of the file)
// or three planes of red, green and blue. Each line holds bytes-per-line values per
// plane; runs go on across planes and lines, and the values beyond the picture's width
// are decoded but not drawn.
//
// Bounds: the run-length reader stops at the end of the pixel data (before the palette
// of a one-plane file); a file whose data end before the last line gives -1 with the
// lines decoded until then written.
#include "picture/decoders.h"
#include "resource/bytes.h"

namespace {

constexpr int PIXELOFFSET = 128;
constexpr int PALETTEBYTES = 768;

// Run-length reader: a byte of 0xC0 or more repeats the next byte (its low 6 bits) times.
struct PcxRuns {
    const uint8_t* next;
    const uint8_t* end;
    int left;  // values of the current run still to give
    uint8_t value;

    // The next value; false when the data end.
    bool take(uint8_t* out) {
        while (left == 0) {
            if (next >= end) return false;
            const uint8_t b = *next++;
            if (b < 0xC0) {
                *out = b;
                return true;
            }
            if (next >= end) return false;
            left = b & 0x3F;
            value = *next++;
        }
        left--;
        *out = value;
        return true;
    }
};

// Gives every visible pixel of the picture alpha 255, keeping its other bytes: the three
// planes then write their channels into it one by one.
void makeopaque(const PictureTarget& target, int64_t width, int64_t height) {
    int64_t first, end;
    target.visiblecolumns(width, &first, &end);
    for (int64_t r = 0; r < height; r++)
        if (uint32_t* out = target.row(r))
            for (int64_t c = first; c < end; c++) out[target.xoffset + c] |= 0xFF000000u;
}

}  // namespace

int decodepcx(const uint8_t* data, int length, const PictureTarget& target) {
    if (length < PIXELOFFSET) return refusepicture("PCX header is cut off");
    const int64_t width = int64_t{static_cast<int16_t>(le16(data + 8))} - static_cast<int16_t>(le16(data + 4)) + 1;
    const int64_t height = int64_t{static_cast<int16_t>(le16(data + 10))} - static_cast<int16_t>(le16(data + 6)) + 1;
    const int planes = data[65];
    const int64_t linebytes = le16(data + 66);
    if (width <= 0 || height <= 0) return refusepicture("PCX width or height is 0 or negative");
    // Only one plane of indices and three of colour channels are defined for 8 bits.
    if (planes != 1 && planes != 3) return refusepicture("PCX plane count is not 1 or 3");

    PcxRuns runs{data + PIXELOFFSET, data + length, 0, 0};
    if (planes == 1) {
        if (length < PIXELOFFSET + PALETTEBYTES) return refusepicture("PCX palette is cut off");
        runs.end = data + length - PALETTEBYTES;
        const uint8_t* table = runs.end;
        for (int i = 0; i < 256; i++)
            palette[i] = 0xFF000000u | table[3 * i] << 16 | table[3 * i + 1] << 8 | table[3 * i + 2];
    } else {
        makeopaque(target, width, height);
    }

    const int64_t drawn = linebytes < width ? linebytes : width;  // values per plane that are pixels
    for (int64_t r = 0; r < height; r++) {
        uint32_t* out = target.row(r);
        for (int plane = 0; plane < planes; plane++) {
            const int shift = 16 - 8 * plane;  // red, green, blue
            for (int64_t x = 0; x < linebytes; x++) {
                uint8_t v;
                if (!runs.take(&v)) return refusepicture("PCX run-length data end before the last line");
                if (!out || x >= drawn || !target.columninside(x)) continue;
                uint32_t& pixel = out[target.xoffset + x];
                pixel = planes == 1 ? palette[v] : (pixel & ~(0xFFu << shift)) | uint32_t{v} << shift;
            }
        }
    }
    return 0;
}
