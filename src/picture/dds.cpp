// The DDS decoder: uncompressed 32-bit pictures (blue, green, red, alpha bytes, copied
// unchanged) and the block formats DXT1 to DXT5 (DXT2 and DXT4 with premultiplied
// alpha, which is divided out). Only the first level of a mip chain is decoded.
//
// Blocks are 4 x 4 pixels, and every pixel of a block is written where it lands inside
// the destination, also those of the edge blocks beyond the picture's width or height.
//
// Bounds: rows and blocks are read only while they lie inside the data; data that end
// before the last pixel give -1 with what they held written.
#include "picture/decoders.h"
#include "resource/bytes.h"

namespace {

constexpr int PIXELOFFSET = 128;
constexpr const char* BLOCKSCUT = "DDS blocks end before the last one";

struct DdsState {
    int version;               // 1..5 for DXT1..DXT5
    uint32_t reciprocal[256];  // 0xFF0000 / a, for dividing premultiplied alpha out
    bool reciprocalsbuilt;
    // The block being decoded: its four colours as channel tables and its alphas.
    int red[4], green[4], blue[4];
    int colouralpha[4];
    int alpha[16];  // per pixel
};

DdsState dds;

void buildreciprocals() {
    if (dds.reciprocalsbuilt) return;
    dds.reciprocal[0] = 65536;
    for (int a = 1; a < 256; a++) dds.reciprocal[a] = 0xFF0000u / a;
    dds.reciprocalsbuilt = true;
}

// The colour part of a block: two 5-6-5 colours and the two between them (or, for DXT1
// with c0 <= c1, their average and transparent black).
void readcolours(const uint8_t* b) {
    const uint32_t c0 = le16(b), c1 = le16(b + 2);
    for (int i = 0; i < 2; i++) {
        const uint32_t c = i ? c1 : c0;
        dds.red[i] = (c >> 8) & 0xF8;
        dds.green[i] = (c >> 3) & 0xFC;
        dds.blue[i] = (c << 3) & 0xF8;
        dds.colouralpha[i] = 255;
    }
    int* channels[3] = {dds.red, dds.green, dds.blue};
    if (dds.version == 1 && c0 <= c1) {
        for (int* ch : channels) {
            ch[2] = (ch[0] + ch[1]) / 2;
            ch[3] = 0;
        }
        dds.colouralpha[2] = 255;
        dds.colouralpha[3] = 0;
    } else {
        for (int* ch : channels) {
            ch[2] = ((2 * ch[0] + ch[1] + 1) * 21845) >> 16;
            ch[3] = ((ch[0] + 2 * ch[1] + 1) * 21845) >> 16;
        }
        dds.colouralpha[2] = dds.colouralpha[3] = 255;
    }
}

// Explicit 4-bit alphas (DXT2, DXT3).
void readexplicitalpha(const uint8_t* b) {
    for (int p = 0; p < 16; p++) dds.alpha[p] = ((b[p / 2] >> (p & 1 ? 4 : 0)) & 15) * 17;
}

// Interpolated alphas (DXT4, DXT5): two end points and 3-bit indices.
void readinterpolatedalpha(const uint8_t* b) {
    const int a0 = b[0], a1 = b[1];
    int values[8] = {a0, a1};
    if (a0 > a1) {
        for (int i = 2; i < 8; i++) values[i] = ((6 * a0 + a1 + 3) + (i - 2) * (a1 - a0)) * 9362 >> 16;
    } else {
        for (int i = 2; i < 6; i++) values[i] = ((4 * a0 + a1 + 2) + (i - 2) * (a1 - a0)) * 13107 >> 16;
        values[6] = 0;
        values[7] = 255;
    }
    uint64_t indices = 0;
    for (int i = 0; i < 6; i++) indices |= uint64_t{b[2 + i]} << (8 * i);
    for (int p = 0; p < 16; p++) dds.alpha[p] = values[(indices >> (3 * p)) & 7];
}

// Decodes the block at b to the picture's pixels from (column, row).
void decodeblock(const uint8_t* b, const PictureTarget& target, int64_t column, int64_t row) {
    const int v = dds.version;
    const uint8_t* colour = v == 1 ? b : b + 8;
    if (v == 2 || v == 3) readexplicitalpha(b);
    if (v == 4 || v == 5) readinterpolatedalpha(b);
    readcolours(colour);
    const uint32_t indices = le32(colour + 4);
    const bool premultiplied = v == 2 || v == 4;
    for (int y = 0; y < 4; y++) {
        uint32_t* out = target.row(row + y);
        if (!out) continue;
        for (int x = 0; x < 4; x++) {
            if (!target.columninside(column + x)) continue;
            const int p = 4 * y + x;
            const int i = (indices >> (2 * p)) & 3;
            const uint32_t a = v == 1 ? dds.colouralpha[i] : dds.alpha[p];
            uint32_t r = dds.red[i], g = dds.green[i], bl = dds.blue[i];
            if (premultiplied) {
                const uint32_t k = dds.reciprocal[a];
                r = (r * k) >> 16 < 255 ? (r * k) >> 16 : 255;
                g = (g * k) >> 16 < 255 ? (g * k) >> 16 : 255;
                bl = (bl * k) >> 16 < 255 ? (bl * k) >> 16 : 255;
            }
            out[target.xoffset + column + x] = a << 24 | r << 16 | g << 8 | bl;
        }
    }
}

int decodeblocks(const uint8_t* data, int64_t length, int64_t width, int64_t height, const PictureTarget& target) {
    if (dds.version == 2 || dds.version == 4) buildreciprocals();
    const int blockbytes = dds.version == 1 ? 8 : 16;
    const int64_t across = (width + 3) / 4, down = (height + 3) / 4;
    const int64_t available = (length - PIXELOFFSET) / blockbytes;  // whole blocks
    // Block columns whose pixels can land inside the destination.
    int64_t first, end;
    target.visiblecolumns(across * 4, &first, &end);
    first /= 4;
    end = (end + 3) / 4;
    for (int64_t by = 0; by < down; by++) {
        const int64_t rowstart = by * across;
        if (rowstart >= available) return refusepicture(BLOCKSCUT);
        const int64_t y = target.yoffset + 4 * by;
        if (y >= target.height) break;  // this block row and all after it lie below
        if (y + 4 <= 0) continue;
        for (int64_t bx = first; bx < end && rowstart + bx < available; bx++)
            decodeblock(data + PIXELOFFSET + (rowstart + bx) * blockbytes, target, 4 * bx, 4 * by);
    }
    if (across > available / down) return refusepicture(BLOCKSCUT);  // fewer than across x down blocks
    return 0;
}

int copyrows(const uint8_t* data, int64_t length, int64_t width, int64_t height, const PictureTarget& target) {
    const int64_t rowbytes = 4 * width;
    const int64_t available = length - PIXELOFFSET;
    int64_t first, end;
    target.visiblecolumns(width, &first, &end);
    for (int64_t r = 0; r < height; r++) {
        const int64_t start = r * rowbytes;
        if (start >= available) break;
        uint32_t* out = target.row(r);
        if (!out) continue;
        const int64_t held = (available - start) / 4;
        const uint8_t* in = data + PIXELOFFSET + start;
        for (int64_t c = first; c < end && c < held; c++) out[target.xoffset + c] = le32(in + 4 * c);
    }
    if (width > available / 4 / height) return refusepicture("DDS pixel rows end before the last one");
    return 0;
}

}  // namespace

int decodedds(const uint8_t* data, int length, const PictureTarget& target) {
    if (length < PIXELOFFSET) return refusepicture("DDS header is cut off");
    const int64_t width = le32(data + 16), height = le32(data + 12);
    if (width == 0 || height == 0) return refusepicture("DDS width or height is 0");
    const uint32_t flags = le32(data + 80);
    if (flags & 0x40) {
        const bool bgra = le32(data + 88) == 32 && le32(data + 92) == 0xFF0000 && le32(data + 96) == 0xFF00 &&
                          le32(data + 100) == 0xFF && le32(data + 104) == 0xFF000000u;
        if (!bgra) return refusepicture("DDS RGB pixels are not 32-bit blue, green, red, alpha");
        return copyrows(data, length, width, height, target);
    }
    if (!(flags & 0x04)) return refusepicture("DDS pixel format is neither RGB nor compressed");
    const uint8_t* code = data + 84;
    if (code[0] != 'D' || code[1] != 'X' || code[2] != 'T' || code[3] < '1' || code[3] > '5')
        return refusepicture("DDS compression is not DXT1 to DXT5");
    dds.version = code[3] - '0';
    return decodeblocks(data, length, width, height, target);
}
