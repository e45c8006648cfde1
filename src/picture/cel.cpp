// The Autodesk Animator cel/pic decoder (magic 0x9119): a 32-byte header, a 256-entry
// palette of 6-bit components at 32 and one palette index per pixel from 800, rows top
// to bottom with no padding. The header's own x and y position plays no part.
//
// Bounds: the palette must lie inside the data; pixel rows are read only as far as the
// data go, and a picture whose pixels end early gives -1 with its complete rows (and
// the complete part of the last one) written.
#include "picture/decoders.h"
#include "resource/bytes.h"

namespace {

constexpr int PALETTEOFFSET = 32;
constexpr int PIXELOFFSET = 800;

// A 6-bit component as an 8-bit channel (times 4). A damaged value above 63 is read as
// 63, so that it cannot spill into the next channel.
uint32_t channel(uint8_t v) {
    return (v < 63 ? v : 63) * 4u;
}

}  // namespace

int decodecel(const uint8_t* data, int length, const PictureTarget& target) {
    if (length < PIXELOFFSET) return refusepicture("CEL palette is cut off");
    const int64_t width = le16(data + 2), height = le16(data + 4);
    if (width == 0 || height == 0) return refusepicture("CEL width or height is 0");
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = data + PALETTEOFFSET + 3 * i;
        palette[i] = 0xFF000000u | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
    }
    const int64_t available = length - PIXELOFFSET;
    int64_t first, end;
    target.visiblecolumns(width, &first, &end);
    for (int64_t r = 0; r < height; r++) {
        const int64_t start = r * width;
        if (start >= available) break;
        uint32_t* out = target.row(r);
        if (!out) continue;
        out += target.xoffset;
        const uint8_t* in = data + PIXELOFFSET + start;
        const int64_t stop = end < available - start ? end : available - start;
        for (int64_t c = first; c < stop; c++) out[c] = palette[in[c]];
    }
    return available < width * height ? refusepicture("CEL pixels end before the last one") : 0;
}
