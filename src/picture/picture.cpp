// Format detection, the size query and the decoding entry.
#include "picture/picture.h"

#include "picture/decoders.h"
#include "resource/bytes.h"

// A picture's format is picked from its first bytes, and that one test steers both a header-only
// size query and the full decode. The size query reads a few header fields and leaves 0 by 0 when
// they don't check out. The decode clears the last refusal, wraps the destination and hands over
// to one format decoder. The palette and the refusal are globals shared by the decoders, so
// decodes must run one at a time.
uint32_t palette[256];
Refusal picturerefusal;

const char* pictureerror() { return picturerefusal.reason; }

PictureFormat pictureformat(const uint8_t* data, int length, bool forsize) {
    // Two bytes are enough for the PNG, JPEG and BMP tests; each longer test checks has() first,
    // so the && stops before an index past the end.
    if (!data || length < 2) return PICTURE_UNKNOWN;
    const uint8_t* d = data;
    auto has = [&](int n) { return length >= n; };

    if (d[0] == 0x89 && d[1] == 0x50) return PICTURE_PNG;
    if (d[0] == 0xFF && d[1] == 0xD8) return PICTURE_JPEG;
    if (has(3) && d[0] == 'G' && d[1] == 'I' && d[2] == 'F' && (!forsize || (has(13) && d[12] == 0)))
        return PICTURE_GIF;
    if (has(12) && d[0] == 0x19 && d[1] == 0x91 && d[10] == 8 && d[11] == 0) return PICTURE_CEL;
    if (d[0] == 'B' && d[1] == 'M') return PICTURE_BMP;
    if (has(4) && d[0] == 0x0A && d[1] == 0x05 && d[2] == 0x01 && d[3] == 0x08) return PICTURE_PCX;
    if (has(8) && d[0] == 'D' && d[1] == 'D' && d[2] == 'S' && d[3] == ' ' && le32(d + 4) == 124) return PICTURE_DDS;
    // TGA has no signature, so several header fields must all be plausible. The second byte must
    // be 0 or 1, which none of the signatures above allow, so a file that fails one of them cannot
    // pass here by accident.
    if (has(20) && d[1] <= 1 && (d[2] == 1 || d[2] == 2 || d[2] == 3 || d[2] == 9 || d[2] == 10 || d[2] == 11) &&
        (d[16] == 8 || d[16] == 16 || d[16] == 24 || d[16] == 32) && (d[17] & 0xC0) == 0)
        return PICTURE_TGA;
    return PICTURE_UNKNOWN;
}

namespace {

// PNG: walk the chunks from the signature until IHDR.
void pngsize(const uint8_t* d, int length, int* width, int* height) {
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // pictureformat compared only two bytes; a mismatch in the other six leaves the size at 0 by
    // 0.
    for (int i = 0; i < 8; i++)
        if (d[i] != signature[i]) return;
    int64_t offset = 8;
    // The furthest read is chunk + 15, the last byte of the height, so 16 bytes must remain.
    while (offset < length - 16) {
        const uint8_t* chunk = d + offset;
        if (chunk[4] == 'I' && chunk[5] == 'H' && chunk[6] == 'D' && chunk[7] == 'R') {
            *width = static_cast<int>(be32(chunk + 8));
            *height = static_cast<int>(be32(chunk + 12));
            return;
        }
        // The length counts only the chunk's data; 12 more covers the length, type and CRC fields.
        // A 13-byte chunk at 8 leads to 33. The 64-bit sum cannot wrap back to an earlier offset.
        offset += int64_t{be32(chunk)} + 12;
    }
}

// JPEG: scan the markers for a start-of-frame (baseline, extended or progressive).
void jpegsize(const uint8_t* d, int length, int* width, int* height) {
    int64_t offset = 2;
    while (offset < length - 8) {
        const uint8_t* p = d + offset;
        // Stray bytes and 0xFF fill bytes are passed one at a time, so the last 0xFF of a run is
        // the one paired with its marker code.
        if (p[0] != 0xFF || p[1] == 0xFF) {
            offset++;
            continue;
        }
        if (p[1] == 0xC0 || p[1] == 0xC1 || p[1] == 0xC2) {
            *height = be16(p + 5);
            *width = be16(p + 7);
            return;
        }
        // The segment length includes its own two bytes but not the marker's, so a length of 67
        // advances 69. Even a length of 0 moves on by 2, so the loop ends.
        offset += be16(p + 2) + 2;
    }
}

// GIF, CEL and TGA: the width and then the height as 16-bit values at a fixed place.
void fixedsize(const uint8_t* at, int* width, int* height) {
    *width = le16(at);
    *height = le16(at + 2);
}

// BMP: the OS/2 header's 16-bit size or the Windows header's signed 32-bit one, from a
// header whose plane count is 1.
void bmpsize(const uint8_t* d, int length, int* width, int* height) {
    if (length < 18) return;
    // The header's own size tells the layouts apart: 12 means 16-bit fields, anything else is read
    // as the Windows layout.
    if (le32(d + 14) == 12) {
        if (length >= 24 && le16(d + 22) == 1) {
            *width = le16(d + 18);
            *height = le16(d + 20);
        }
    } else if (length >= 28 && le16(d + 26) == 1) {
        *width = static_cast<int32_t>(le32(d + 18));
        *height = static_cast<int32_t>(le32(d + 22));
    }
}

// PCX: the window's inclusive corners, signed.
void pcxsize(const uint8_t* d, int* width, int* height) {
    *width = static_cast<int16_t>(le16(d + 8)) - static_cast<int16_t>(le16(d + 4)) + 1;
    *height = static_cast<int16_t>(le16(d + 10)) - static_cast<int16_t>(le16(d + 6)) + 1;
}

// DDS: the height before the width in the surface description.
void ddssize(const uint8_t* d, int length, int* width, int* height) {
    // Detection guarantees only 8 bytes and picturesize 16, while the width ends at byte 19.
    if (length < 20) return;
    *width = static_cast<int32_t>(le32(d + 16));
    *height = static_cast<int32_t>(le32(d + 12));
}

}  // namespace

void picturesize(const uint8_t* data, int length, int* width, int* height) {
    *width = 0;
    *height = 0;
    // This covers the fixed fields read below without a further check, the furthest being the TGA
    // height in bytes 14 and 15.
    if (length < 16) return;
    const uint8_t* d = data;
    switch (pictureformat(data, length, true)) {
        case PICTURE_PNG:
            return pngsize(d, length, width, height);
        case PICTURE_JPEG:
            return jpegsize(d, length, width, height);
        case PICTURE_GIF:
            return fixedsize(d + 6, width, height);
        case PICTURE_CEL:
            return fixedsize(d + 2, width, height);
        case PICTURE_BMP:
            return bmpsize(d, length, width, height);
        case PICTURE_PCX:
            // The corners are inclusive, so a left edge of 0 and a right edge of 319 give a width
            // of 320.
            return pcxsize(d, width, height);
        case PICTURE_DDS:
            return ddssize(d, length, width, height);
        case PICTURE_TGA:
            return fixedsize(d + 12, width, height);
        case PICTURE_UNKNOWN:
            return;
    }
}

int decodepicture(const uint8_t* data, int length, void* base, int pitch, int destwidth, int destheight,
                  int xoffset, int yoffset) {
    // Cleared before the first possible refusal, so a reason from an earlier call does not outlive
    // a successful one.
    picturerefusal.clear();
    if (!base || destwidth < 0 || destheight < 0) return refusepicture("no destination");
    const PictureTarget target = picturetarget(base, pitch, destwidth, destheight, xoffset, yoffset);
    switch (pictureformat(data, length, false)) {
        case PICTURE_GIF:
            return decodegif(data, length, target);
        case PICTURE_CEL:
            return decodecel(data, length, target);
        case PICTURE_BMP:
            return decodebmp(data, length, target);
        case PICTURE_PCX:
            return decodepcx(data, length, target);
        case PICTURE_DDS:
            return decodedds(data, length, target);
        case PICTURE_TGA:
            return decodetga(data, length, target);
        case PICTURE_PNG:
            // PNG and JPEG take the raw destination instead of the target because their decoders
            // are also public entry points with decodepicture's own arguments.
            return decodepng(data, length, base, pitch, destwidth, destheight, xoffset, yoffset);
        case PICTURE_JPEG:
            return decodejpeg(data, length, base, pitch, destwidth, destheight, xoffset, yoffset);
        case PICTURE_UNKNOWN:
            break;
    }
    return refusepicture("not a picture format this program knows");
}
