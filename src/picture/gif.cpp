// The GIF decoder (GIF87a and GIF89a). Only the first image of the file is decoded: its
// colour table (local, else global), the transparent index of a graphic control
// extension before it, the background fill of the logical screen around it, and its LZW
// data, plain or interlaced, straight into the destination. Decoding stops once every
// row still to come would land below the destination.
//
// Bounds: every header, table and sub-block is checked against the end of the data
// before it is read; LZW codes only ever name table entries already built (or the one
// being built), so every string lies inside the 4096-entry tables. Data that end, an
// undefined code or the end-of-information code before the image's last pixel stop the
// decode with -1; the pixels placed until then stay written.
#include <cstring>

#include "picture/decoders.h"
#include "picture/picture.h"
#include "resource/bytes.h"

namespace {

constexpr int MAXCODES = 4096;

struct GifState {
    // LZW tables: the string of code c is the string of prefix[c] followed by suffix[c];
    // codes below the clear code are single bytes. first[c] is the string's first byte.
    int32_t prefix[MAXCODES];
    uint8_t suffix[MAXCODES];
    uint8_t first[MAXCODES];
    uint8_t stack[MAXCODES + 1];  // one string, last byte at the bottom

    // Bit reader over the data sub-blocks, least significant bit first.
    const uint8_t* next;      // next unread byte of the current sub-block
    const uint8_t* blockend;  // end of the current sub-block
    const uint8_t* end;       // end of the file's data
    bool lastblock;           // the zero-length block (or the end of the data) was reached
    uint64_t bits;
    int bitcount;

    // Logical screen and its global colour table (globalcount 0 when there is none).
    int64_t screenwidth, screenheight;
    const uint8_t* global;
    int globalcount;
    int background;  // colour index of the screen around the image

    // Pixel placement.
    PictureTarget target;
    int64_t left, top, width, height;
    bool interlaced;
    int64_t column, row;  // of the next pixel, in the image
    int pass;             // interlace pass, 0..3; 4 in a plain image
    uint32_t* out;        // destination row of the current image row, or null
    int64_t visiblefirst, visibleend;  // image columns that land inside the destination
    int64_t placed, total;
    bool below;           // every row still to come lies below the destination
};

GifState gif;

// ---- Header and image descriptor -----------------------------------------------------

// Reads the logical screen descriptor; *at is the position after the global colour table.
bool readscreen(const uint8_t* data, int length, const uint8_t** at) {
    if (length < 13) return picturerefusal.refuse("GIF header is cut off");
    if (data[12] != 0) return picturerefusal.refuse("GIF pixel aspect ratio is not 0");
    gif.screenwidth = le16(data + 6);
    gif.screenheight = le16(data + 8);
    const int flags = data[10];
    gif.background = data[11];
    gif.globalcount = flags & 0x80 ? 2 << (flags & 7) : 0;
    gif.global = data + 13;
    const uint8_t* p = gif.global + 3 * gif.globalcount;
    if (p > data + length) return picturerefusal.refuse("GIF global colour table is cut off");
    *at = p;
    return true;
}

// Fills the palette from a colour table of n entries (n = 0: none), opaque black
// for the entries it does not reach.
void setpalette(const uint8_t* table, int n) {
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = table + 3 * i;
        palette[i] = i < n ? 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2] : 0xFF000000u;
    }
}

// Reads the image descriptor at *at and sets the palette from the image's colour table
// (local, else global); *at becomes the position of the LZW minimum code size.
bool readdescriptor(const uint8_t** at, const uint8_t* end) {
    const uint8_t* image = *at + 1;
    gif.left = le16(image);
    gif.top = le16(image + 2);
    gif.width = le16(image + 4);
    gif.height = le16(image + 6);
    const int flags = image[8];
    gif.interlaced = flags & 0x40;
    const int localcount = flags & 0x80 ? 2 << (flags & 7) : 0;
    const uint8_t* local = image + 9;
    const uint8_t* lzw = local + 3 * localcount;
    if (lzw > end) return picturerefusal.refuse("GIF local colour table is cut off");
    if (lzw == end) return picturerefusal.refuse("GIF data end before the LZW code size");
    // The LZW minimum code size: above 11 the first codes would not fit the tables.
    if (*lzw > 11) return picturerefusal.refuse("LZW minimum code size is above 11");
    if (localcount > 0)
        setpalette(local, localcount);
    else
        setpalette(gif.global, gif.globalcount);
    *at = lzw;
    return true;
}

// ---- Blocks --------------------------------------------------------------------------

// Skips a chain of sub-blocks starting at p; the position after its zero-length block,
// or null when the data end first.
const uint8_t* skipsubblocks(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        const int n = *p++;
        if (n == 0) return p;
        if (end - p < n) return nullptr;
        p += n;
    }
    return nullptr;
}

// Steps *at over the extensions up to the first image's descriptor; a graphic control
// extension with its transparency flag set names the transparent index. False when the
// data end first or another block comes before the image.
bool findimage(const uint8_t** at, const uint8_t* end, int* transparent) {
    const uint8_t* p = *at;
    while (p < end && *p == 0x21) {
        if (end - p < 2) return picturerefusal.refuse("GIF extension label is cut off");
        const uint8_t* label = p + 1;
        if (*label == 0xF9 && end - label >= 6 && label[1] >= 4 && (label[2] & 1)) *transparent = label[5];
        p = skipsubblocks(label + 1, end);
        if (!p) return picturerefusal.refuse("GIF extension sub-blocks are cut off");
    }
    if (p >= end) return picturerefusal.refuse("GIF data end before the first image");
    if (*p != 0x2C) return picturerefusal.refuse("GIF block before the first image is not an extension");
    if (end - p < 10) return picturerefusal.refuse("GIF image descriptor is cut off");
    *at = p;
    return true;
}

// ---- Bit reader ----------------------------------------------------------------------

void startbits(const uint8_t* p, const uint8_t* end) {
    gif.next = gif.blockend = p;
    gif.end = end;
    gif.lastblock = false;
    gif.bits = 0;
    gif.bitcount = 0;
}

// Moves to the next sub-block; false at the zero-length block or the end of the data (a
// sub-block that claims more bytes than remain is cut at the end).
bool nextsubblock() {
    if (gif.lastblock || gif.next >= gif.end) {
        gif.lastblock = true;
        return false;
    }
    const int n = *gif.next++;
    const int64_t left = gif.end - gif.next;
    gif.blockend = gif.next + (n < left ? n : left);
    gif.lastblock = n == 0;
    return n != 0;
}

// Tops the bit buffer up to at least 57 bits, or as far as the data go.
void refill() {
    while (gif.bitcount <= 56) {
        if (gif.next >= gif.blockend) {
            if (!nextsubblock()) return;
            continue;
        }
        gif.bits |= uint64_t{*gif.next++} << gif.bitcount;
        gif.bitcount += 8;
    }
}

// ---- Pixels --------------------------------------------------------------------------

constexpr int passfirst[4] = {0, 4, 2, 1};
constexpr int passstep[4] = {8, 8, 4, 2};

void beginrow() {
    gif.column = 0;
    gif.out = gif.target.row(gif.top + gif.row);
    if (gif.out) gif.out += gif.target.xoffset + gif.left;  // indexed by image column
}

// The row after the current one: the next in the pass, or the first of the next pass
// that has rows.
void advancerow() {
    if (gif.pass == 4) {
        gif.row++;
    } else {
        gif.row += passstep[gif.pass];
        while (gif.row >= gif.height && gif.pass < 3) {
            gif.pass++;
            gif.row = passfirst[gif.pass];
        }
    }
    // Rows go down from here on in a plain image and in the last interlace pass.
    gif.below = gif.pass >= 3 && gif.target.yoffset + gif.top + gif.row >= gif.target.height;
    beginrow();
}

// Starts the placement at the image's first row, with the image columns that land
// inside the destination.
void startplacement() {
    const PictureTarget& t = gif.target;
    t.visiblecolumns(gif.left + gif.width, &gif.visiblefirst, &gif.visibleend);
    gif.visiblefirst -= gif.left;  // image columns, not screen columns
    gif.visibleend -= gif.left;
    gif.pass = gif.interlaced ? 0 : 4;
    gif.row = 0;
    gif.below = gif.pass == 4 && t.yoffset + gif.top >= t.height;
    beginrow();
}

// Places the bytes [s, s + n) as the next pixels of the image; stops at its last pixel,
// or once the rest of the image lies below the destination.
void place(const uint8_t* s, int n) {
    while (n > 0 && gif.placed < gif.total && !gif.below) {
        int64_t run = gif.width - gif.column;
        if (run > n) run = n;
        if (gif.out) {
            int64_t a = gif.column, b = gif.column + run;
            if (a < gif.visiblefirst) a = gif.visiblefirst;
            if (b > gif.visibleend) b = gif.visibleend;
            for (int64_t c = a; c < b; c++) gif.out[c] = palette[s[c - gif.column]];
        }
        s += run;
        n -= static_cast<int>(run);
        gif.column += run;
        gif.placed += run;
        if (gif.column == gif.width && gif.placed < gif.total) advancerow();
    }
}

// ---- LZW -----------------------------------------------------------------------------

// The code table's state between codes. Codes below clear are single bytes; clear and
// clear + 1 (end of information) are control codes; free is the next entry to build.
struct LzwCodes {
    int minimum, clear;
    int size, limit;  // bits of the next code; the first free entry that needs one more
    int free;
    int previous;     // the code before, or -1 right after a clear
};

// Empties the table of built entries, as at the start and after each clear code.
void resetcodes(LzwCodes& z) {
    z.size = z.minimum + 1;
    z.limit = 2 * z.clear;
    z.free = z.clear + 2;
    z.previous = -1;
}

// The table for a minimum code size: the single-byte strings and no built entry.
LzwCodes startcodes(int minimum) {
    LzwCodes z;
    z.minimum = minimum;
    z.clear = 1 << minimum;
    for (int c = 0; c < z.clear; c++) {
        gif.prefix[c] = -1;
        gif.suffix[c] = gif.first[c] = static_cast<uint8_t>(c);
    }
    resetcodes(z);
    return z;
}

// The next code of size bits, or -1 when the data end first.
int readcode(int size) {
    refill();
    if (gif.bitcount < size) return -1;
    const int code = static_cast<int>(gif.bits & ((1u << size) - 1));
    gif.bits >>= size;
    gif.bitcount -= size;
    return code;
}

// Writes the string of a valid code onto the stack, last byte first, and returns where
// it starts. A code equal to the entry being built stands for the previous string
// followed by its own first byte.
uint8_t* unpack(int code, const LzwCodes& z) {
    uint8_t* top = gif.stack + sizeof gif.stack;
    int c = code;
    if (code == z.free) {
        *--top = gif.first[z.previous];
        c = z.previous;
    }
    while (c >= z.clear) {
        *--top = gif.suffix[c];
        c = gif.prefix[c];
    }
    *--top = static_cast<uint8_t>(c);
    return top;
}

// Builds the next entry, the previous string followed by byte, while the table has
// room; the code size grows by one bit when the entries reach its limit, up to 12.
void addentry(LzwCodes& z, uint8_t byte) {
    if (z.free >= MAXCODES) return;
    gif.prefix[z.free] = z.previous;
    gif.suffix[z.free] = byte;
    gif.first[z.free] = gif.first[z.previous];
    z.free++;
    if (z.free >= z.limit && z.size < 12) {
        z.size++;
        z.limit *= 2;
    }
}

// Decodes the image data starting at the LZW minimum code size byte p. 0 when the last
// pixel was placed (or the rest would land below the destination), -1 when the data end
// or break first.
int decodelzw(const uint8_t* p, const uint8_t* end) {
    LzwCodes z = startcodes(*p);
    startbits(p + 1, end);
    while (gif.placed < gif.total && !gif.below) {
        const int code = readcode(z.size);
        if (code < 0) return refusepicture("LZW data end before the last pixel");
        if (code == z.clear) {
            resetcodes(z);
            continue;
        }
        if (code == z.clear + 1) return refusepicture("LZW end code comes before the last pixel");
        if (code > z.free || (code == z.free && z.previous < 0)) return refusepicture("LZW code out of range");
        uint8_t* top = unpack(code, z);
        if (z.previous >= 0) addentry(z, *top);
        z.previous = code;
        place(top, static_cast<int>(gif.stack + sizeof gif.stack - top));
    }
    return 0;
}

// ---- Background ----------------------------------------------------------------------

// Fills the logical screen (at the destination offset) around the image rectangle.
void fillbackground(uint32_t colour) {
    const PictureTarget& t = gif.target;
    int64_t first, end;
    t.visiblecolumns(gif.screenwidth, &first, &end);
    for (int64_t r = 0; r < gif.screenheight; r++) {
        uint32_t* out = t.row(r);
        if (!out) continue;
        out += t.xoffset;
        const bool imagerow = r >= gif.top && r < gif.top + gif.height;
        for (int64_t c = first; c < end; c++)
            if (!imagerow || c < gif.left || c >= gif.left + gif.width) out[c] = colour;
    }
}

}  // namespace

int decodegif(const uint8_t* data, int length, const PictureTarget& target) {
    const uint8_t* end = data + length;
    const uint8_t* p;
    int transparent = -1;
    if (!readscreen(data, length, &p) || !findimage(&p, end, &transparent) || !readdescriptor(&p, end)) return -1;
    if (transparent >= 0) palette[transparent] &= 0x00FFFFFF;

    gif.target = target;
    // An image that does not cover the whole screen shows the background around it.
    if (gif.left != 0 || gif.top != 0 || gif.width != gif.screenwidth || gif.height != gif.screenheight)
        fillbackground(gif.globalcount > 0 ? palette[gif.background] : 0);

    gif.total = gif.width * gif.height;
    gif.placed = 0;
    if (gif.total == 0) return 0;
    startplacement();
    return decodelzw(p, end);
}
