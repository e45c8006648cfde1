// The TGA decoder: colour-mapped (types 1 and 9), truecolour (2 and 10) and grey (3
// and 11) pictures, plain or run-length coded, in any of the four orientations. Values
// of 1, 2, 3 and 4 bytes are grey, 5-5-5 colour (grey and alpha in a grey picture),
// blue-green-red and blue-green-red-alpha; a colour-mapped pixel is an index of 1 or 2
// bytes whose map entry is converted by the map's entry size instead.
//
// Bounds: the identifier and the colour map must lie inside the data; pixels are read
// only while they do, and a picture whose data end before the last pixel gives -1 with
// the pixels until then written. An index outside the map gives opaque black.
#include "picture/decoders.h"
#include "resource/bytes.h"

namespace {

constexpr int HEADERBYTES = 18;
constexpr const char* IDENTIFIERCUT = "TGA image identifier is cut off";

struct TgaState {
    int type;        // image type: 1, 2, 3 plain, 9, 10, 11 run-length coded
    int valuebytes;  // bytes per stored pixel
    bool grey;       // image types 3 and 11
    // Colour map: entries of mapbytes bytes, the first one standing for index mapfirst.
    const uint8_t* map;
    int mapfirst, mapcount, mapbytes;
    // Placement: stored pixel k is column k % width of stored row k / width.
    int64_t width, height;
    bool righttoleft, topdown;
    // Reader: the next stored byte and the end of the data.
    const uint8_t* next;
    const uint8_t* end;
};

TgaState tga;

// A value of n bytes as an output pixel; grey pictures of 2 bytes are grey and alpha.
uint32_t convert(const uint8_t* v, int n, bool grey) {
    switch (n) {
        case 1:
            return 0xFF000000u + v[0] * 0x010101u;
        case 2: {
            if (grey) return uint32_t{v[1]} << 24 | v[0] * 0x010101u;
            const uint32_t c = le16(v);
            return 0xFF000000u | (c >> 7 & 0xF8) << 16 | (c >> 2 & 0xF8) << 8 | (c << 3 & 0xF8);
        }
        case 3:
            return 0xFF000000u | v[2] << 16 | v[1] << 8 | v[0];
        default:
            return uint32_t{v[3]} << 24 | v[2] << 16 | v[1] << 8 | v[0];
    }
}

// The output pixel of one stored pixel value.
uint32_t pixelof(const uint8_t* v) {
    if (!tga.map) return convert(v, tga.valuebytes, tga.grey);
    const int64_t index = (tga.valuebytes == 1 ? v[0] : le16(v)) - int64_t{tga.mapfirst};
    if (index < 0 || index >= tga.mapcount) return 0xFF000000u;
    return convert(tga.map + index * tga.mapbytes, tga.mapbytes, false);
}

// Writes a run of n copies of pixel from stored pixel k on.
void place(const PictureTarget& target, int64_t k, int64_t n, uint32_t pixel) {
    for (int64_t end = k + n; k < end; k++) {
        const int64_t storedrow = k / tga.width, storedcolumn = k % tga.width;
        const int64_t r = tga.topdown ? storedrow : tga.height - 1 - storedrow;
        const int64_t c = tga.righttoleft ? tga.width - 1 - storedcolumn : storedcolumn;
        target.put(c, r, pixel);
    }
}

// Reads the header's type, size, value width and orientation.
bool readheader(const uint8_t* data, int length) {
    if (length < HEADERBYTES) return picturerefusal.refuse("TGA header is cut off");
    tga.type = data[2];
    tga.width = le16(data + 12);
    tga.height = le16(data + 14);
    if (tga.width == 0 || tga.height == 0) return picturerefusal.refuse("TGA width or height is 0");
    tga.valuebytes = data[16] / 8;
    tga.grey = tga.type == 3 || tga.type == 11;
    tga.righttoleft = data[17] & 0x10;
    tga.topdown = data[17] & 0x20;
    tga.end = data + length;
    return true;
}

// Steps the reader over the identifier and the colour map to the pixel data, keeping
// the map of a colour-mapped picture.
bool readcolourmap(const uint8_t* data) {
    const uint8_t* p = data + HEADERBYTES + data[0];
    const bool hasmap = data[1] == 1;  // colour-map type 1: a map follows the identifier
    const bool colourmapped = tga.type == 1 || tga.type == 9;
    tga.map = nullptr;
    if (hasmap) {
        tga.mapfirst = le16(data + 3);
        tga.mapcount = le16(data + 5);
        tga.mapbytes = (data[7] + 7) / 8;
        if (tga.mapbytes < 1 || tga.mapbytes > 4)
            return picturerefusal.refuse("TGA colour map entries are not 1 to 32 bits");
        if (p > tga.end) return picturerefusal.refuse(IDENTIFIERCUT);
        if (tga.end - p < int64_t{tga.mapcount} * tga.mapbytes)
            return picturerefusal.refuse("TGA colour map is cut off");
        // A colour map beside truecolour or grey pixels is only skipped.
        if (colourmapped) tga.map = p;
        p += int64_t{tga.mapcount} * tga.mapbytes;
    }
    if (colourmapped) {
        if (!tga.map) return picturerefusal.refuse("TGA colour-mapped picture has no colour map");
        if (tga.valuebytes > 2) return picturerefusal.refuse("TGA colour-map indices are wider than 16 bits");
    }
    if (p > tga.end) return picturerefusal.refuse(IDENTIFIERCUT);
    tga.next = p;
    return true;
}

// A repeat packet: its one value as count pixels from stored pixel k on.
bool placerepeat(const PictureTarget& target, int64_t k, int64_t count) {
    if (tga.end - tga.next < tga.valuebytes) return picturerefusal.refuse("TGA run-length packet's value is cut off");
    place(target, k, count, pixelof(tga.next));
    tga.next += tga.valuebytes;
    return true;
}

// A raw packet (or the whole of a plain picture): count values, one pixel each, from
// stored pixel k on.
bool placevalues(const PictureTarget& target, int64_t k, int64_t count) {
    for (const int64_t last = k + count; k < last; k++) {
        if (tga.end - tga.next < tga.valuebytes) return picturerefusal.refuse("TGA pixels end before the last one");
        place(target, k, 1, pixelof(tga.next));
        tga.next += tga.valuebytes;
    }
    return true;
}

// Places every stored pixel: packet by packet in a run-length picture (a packet header
// of 0x80 and above repeats one value), else as one run of plain values.
bool readpixels(const PictureTarget& target) {
    const int64_t total = tga.width * tga.height;
    const bool runlength = tga.type >= 9;
    for (int64_t k = 0; k < total;) {
        int64_t count = total - k;
        bool repeat = false;
        if (runlength) {
            if (tga.next >= tga.end) return picturerefusal.refuse("TGA data end before a run-length packet");
            const int h = *tga.next++;
            // A packet that runs past the last pixel is cut there.
            if ((h & 0x7F) + 1 < count) count = (h & 0x7F) + 1;
            repeat = h >= 0x80;
        }
        if (!(repeat ? placerepeat(target, k, count) : placevalues(target, k, count))) return false;
        k += count;
    }
    return true;
}

}  // namespace

int decodetga(const uint8_t* data, int length, const PictureTarget& target) {
    if (!readheader(data, length) || !readcolourmap(data) || !readpixels(target)) return -1;
    return 0;
}
