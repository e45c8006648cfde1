// The BMP decoder: the OS/2 12-byte header and the Windows headers of 40 bytes and more
// (V4 and V5 included), 1, 4 and 8 bits through the palette, 16 and 32 bits through
// colour fields (5-5-5 and 8-8-8 by default, bit-field masks with compression 3) and
// 24-bit blue-green-red; bottom-up rows, or top-down with a negative height. Run-length
// compressions are not supported.
//
// Bounds: the palette and the masks are read only where they lie inside the data; the
// loops over rows and columns are clipped to the destination first, and each row to the
// bytes the data hold, so a cut file writes what it holds and returns -1.
#include <bit>

#include "picture/decoders.h"
#include "resource/bytes.h"

namespace {

// A colour field: its bits (pixel >> shift) & mask, widened to 8 bits from the top.
struct ColourField {
    int shift;
    int size;  // consecutive one bits; 0 for an empty mask
};

// The header's fields and the colour fields of the current picture.
struct BmpState {
    uint32_t headersize;  // 12 for OS/2, 40 or more for Windows
    int64_t width, height;  // a negative height stores the rows top-down
    int compression;        // 0 (none) or 3 (bit fields)
    int bits;
    int64_t pixeloffset;    // where the pixel rows start
    ColourField red, green, blue;
};

BmpState bmp;

ColourField fieldofmask(uint32_t mask) {
    if (mask == 0) return {0, 0};
    const int shift = std::countr_zero(mask);
    return {shift, std::countr_one(mask >> shift)};
}

uint32_t channel(uint32_t pixel, const ColourField& f) {
    const uint32_t value = static_cast<uint32_t>((uint64_t{pixel} >> f.shift) & ((uint64_t{1} << f.size) - 1));
    return f.size >= 8 ? value >> (f.size - 8) : value << (8 - f.size);
}

uint32_t fieldpixel(uint32_t pixel) {
    return 0xFF000000u | channel(pixel, bmp.red) << 16 | channel(pixel, bmp.green) << 8 | channel(pixel, bmp.blue);
}

// Converts the pixels [first, end) of one stored row into out (indexed by column).
void convertrow(const uint8_t* in, int64_t first, int64_t end, uint32_t* out) {
    switch (bmp.bits) {
        case 1:
            for (int64_t c = first; c < end; c++) out[c] = palette[(in[c >> 3] >> (7 - (c & 7))) & 1];
            break;
        case 4:
            for (int64_t c = first; c < end; c++) out[c] = palette[(in[c >> 1] >> (c & 1 ? 0 : 4)) & 15];
            break;
        case 8:
            for (int64_t c = first; c < end; c++) out[c] = palette[in[c]];
            break;
        case 16:
            for (int64_t c = first; c < end; c++) out[c] = fieldpixel(le16(in + 2 * c));
            break;
        case 24:
            for (int64_t c = first; c < end; c++) {
                const uint8_t* s = in + 3 * c;
                out[c] = 0xFF000000u | s[2] << 16 | s[1] << 8 | s[0];
            }
            break;
        default:  // 32
            for (int64_t c = first; c < end; c++) out[c] = fieldpixel(le32(in + 4 * c));
            break;
    }
}

// Reads the palette between the end of the header and the pixel data.
void readpalette(const uint8_t* data, int64_t length, int64_t start, int64_t pixeloffset, int entrysize) {
    int64_t stop = pixeloffset < length ? pixeloffset : length;
    int64_t n = stop > start ? (stop - start) / entrysize : 0;
    if (n > 256) n = 256;
    for (int i = 0; i < 256; i++) {
        const uint8_t* e = data + start + int64_t{entrysize} * i;
        palette[i] = i < n ? 0xFF000000u | e[2] << 16 | e[1] << 8 | e[0] : 0xFF000000u;
    }
}

constexpr const char* HEADERCUT = "BMP header is cut off";
constexpr const char* PLANES = "BMP plane count is not 1";

// Reads the OS/2 or the Windows header: size, bits per pixel and compression.
bool readheader(const uint8_t* data, int length) {
    if (length < 26) return picturerefusal.refuse(HEADERCUT);
    bmp.headersize = le32(data + 14);
    bmp.pixeloffset = le32(data + 10);
    bmp.compression = 0;
    if (bmp.headersize == 12) {
        if (le16(data + 22) != 1) return picturerefusal.refuse(PLANES);
        bmp.width = le16(data + 18);
        bmp.height = le16(data + 20);
        bmp.bits = le16(data + 24);
        return true;
    }
    if (length < 34) return picturerefusal.refuse(HEADERCUT);
    if (le16(data + 26) != 1) return picturerefusal.refuse(PLANES);
    bmp.width = static_cast<int32_t>(le32(data + 18));
    bmp.height = static_cast<int32_t>(le32(data + 22));
    bmp.bits = le16(data + 28);
    const uint32_t method = le32(data + 30);
    if (method != 0 && method != 3) return picturerefusal.refuse("BMP compression is neither none nor bit fields");
    bmp.compression = static_cast<int>(method);
    return true;
}

// Refuses the sizes and pixel widths this decoder cannot place.
bool checkheader() {
    const int bits = bmp.bits;
    if (bmp.width <= 0) return picturerefusal.refuse("BMP width is 0 or negative");
    if (bmp.height == 0) return picturerefusal.refuse("BMP height is 0");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return picturerefusal.refuse("BMP bits per pixel are not 1, 4, 8, 16, 24 or 32");
    return true;
}

// Sets the colour fields of 16- and 32-bit pixels: the stored masks with bit-field
// compression, else 5-5-5 or 8-8-8.
bool setcolourfields(const uint8_t* data, int length) {
    if (bmp.compression == 3 && (bmp.bits == 16 || bmp.bits == 32)) {
        // The three masks follow the 40-byte header; the longer headers hold them in
        // the same place.
        constexpr int MASKS = 14 + 40;
        if (length < MASKS + 12) return picturerefusal.refuse("BMP bit-field masks are cut off");
        bmp.red = fieldofmask(le32(data + MASKS));
        bmp.green = fieldofmask(le32(data + MASKS + 4));
        bmp.blue = fieldofmask(le32(data + MASKS + 8));
    } else if (bmp.bits == 16) {
        bmp.red = {10, 5};
        bmp.green = {5, 5};
        bmp.blue = {0, 5};
    } else {
        bmp.red = {16, 8};
        bmp.green = {8, 8};
        bmp.blue = {0, 8};
    }
    return true;
}

// Bytes of one stored row: its pixels padded to a multiple of 4 bytes.
int64_t rowbytes() { return (bmp.bits * bmp.width + 31) / 32 * 4; }

// The number of stored rows, whichever way they go.
int64_t rowcount() { return bmp.height < 0 ? -bmp.height : bmp.height; }

// Converts the stored rows the data hold into the destination rows they land on; each
// row is clipped to the visible columns and to the whole pixels left in the data.
void readrows(const uint8_t* data, int64_t available, const PictureTarget& target) {
    const int64_t stride = rowbytes(), height = rowcount();
    const bool topdown = bmp.height < 0;
    int64_t first, end;
    target.visiblecolumns(bmp.width, &first, &end);
    for (int64_t stored = 0; stored < height; stored++) {
        const int64_t start = stored * stride;
        if (start >= available) break;
        uint32_t* out = target.row(topdown ? stored : height - 1 - stored);
        if (!out) continue;
        // The whole pixels of this row the data hold.
        const int64_t held = (available - start) * 8 / bmp.bits;
        convertrow(data + bmp.pixeloffset + start, first, end < held ? end : held, out + target.xoffset);
    }
}

// Whether the data hold every pixel of the last stored row.
bool complete(int64_t available) {
    const int64_t stride = rowbytes(), lastrow = rowcount() - 1;
    return lastrow <= available / stride && available - lastrow * stride >= (bmp.bits * bmp.width + 7) / 8;
}

}  // namespace

int decodebmp(const uint8_t* data, int length, const PictureTarget& target) {
    if (!readheader(data, length) || !checkheader()) return -1;
    if (bmp.bits < 16)
        readpalette(data, length, 14 + int64_t{bmp.headersize}, bmp.pixeloffset, bmp.headersize == 12 ? 3 : 4);
    if (!setcolourfields(data, length)) return -1;
    const int64_t available = length > bmp.pixeloffset ? length - bmp.pixeloffset : 0;
    readrows(data, available, target);
    if (!complete(available)) return refusepicture("BMP pixel rows end before the last one");
    return 0;
}
