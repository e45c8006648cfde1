// What the decoders of the paletted and raster formats share: the 256-entry palette of
// output pixels, the placement of picture pixels in the caller's destination, and a
// bounds-checked view of the data. Internal to the picture library.
#pragma once

#include <cstdint>

#include "resource/refusal.h"

// The picture decoders' refusal record, read with pictureerror() (see refusal.h). The
// decoding entries clear it as they start.
extern Refusal picturerefusal;

// Refuses a decode; -1, for `return refusepicture("...")`.
inline int refusepicture(const char* reason) {
    picturerefusal.refuse(reason);
    return -1;
}

// Output pixels of the current picture's colour table.
extern uint32_t palette[256];

// The caller's destination and the picture's offset in it. Picture pixel (c, r) lands on
// destination pixel (xoffset + c, yoffset + r) and is written only when that lies inside;
// the sums are formed in 64 bits, so no offset and picture size can overflow them.
struct PictureTarget {
    uint8_t* base;
    int64_t pitch;
    int width, height;
    int64_t xoffset, yoffset;

    // Destination row of picture row r, or null when it lies outside.
    uint32_t* row(int64_t r) const {
        const int64_t y = yoffset + r;
        if (y < 0 || y >= height) return nullptr;
        return reinterpret_cast<uint32_t*>(base + y * pitch);
    }
    bool columninside(int64_t c) const {
        const int64_t x = xoffset + c;
        return x >= 0 && x < width;
    }
    // Writes one picture pixel if it lands inside.
    void put(int64_t c, int64_t r, uint32_t pixel) const {
        uint32_t* out = row(r);
        if (out && columninside(c)) out[xoffset + c] = pixel;
    }
    // The picture columns [*first, *end) of a row of w pixels that land inside (empty
    // when none does).
    void visiblecolumns(int64_t w, int64_t* first, int64_t* end) const {
        int64_t a = -xoffset, b = int64_t{width} - xoffset;
        if (a < 0) a = 0;
        if (b > w) b = w;
        *first = a;
        *end = b > a ? b : a;
    }
};

inline PictureTarget picturetarget(void* base, int pitch, int destwidth, int destheight, int xoffset, int yoffset) {
    return {static_cast<uint8_t*>(base), pitch, destwidth, destheight, xoffset, yoffset};
}

// The decoders behind decodepicture, with its arguments and results: 0 when the whole
// picture was decoded, -1 when the header is rejected (nothing written) or the data end
// or break before the last pixel (what was decoded stays written).
int decodegif(const uint8_t* data, int length, const PictureTarget& target);
int decodecel(const uint8_t* data, int length, const PictureTarget& target);
int decodebmp(const uint8_t* data, int length, const PictureTarget& target);
int decodepcx(const uint8_t* data, int length, const PictureTarget& target);
int decodedds(const uint8_t* data, int length, const PictureTarget& target);
int decodetga(const uint8_t* data, int length, const PictureTarget& target);
