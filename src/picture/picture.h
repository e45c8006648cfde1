// Pictures held in memory: their size from the header, and decoding into a caller's
// 32-bit destination. The format is recognised from the first bytes (PNG, JPEG, GIF, CEL,
// BMP, PCX, DDS, TGA); the file name plays no part.
//
// Output pixels are 0xAARRGGBB words (blue in the lowest byte in memory), alpha 255
// opaque. Picture pixel (c, r), row 0 at the top, goes to destination pixel
// (xoffset + c, yoffset + r) and is written only when that lies inside the destination;
// nothing outside the destination is ever written, and nothing outside
// [data, data + length) is ever read, whatever the data.
#pragma once

#include <cstdint>

enum PictureFormat {
    PICTURE_UNKNOWN = 0,
    PICTURE_PNG,
    PICTURE_JPEG,
    PICTURE_GIF,
    PICTURE_CEL,
    PICTURE_BMP,
    PICTURE_PCX,
    PICTURE_DDS,
    PICTURE_TGA,
};

// The format the first bytes announce. `forsize` applies the size query's extra GIF rule
// (byte 12 must be 0); decoding leaves that check to the GIF decoder.
PictureFormat pictureformat(const uint8_t* data, int length, bool forsize);

// Sets *width and *height to 0, then, when length >= 16 and the format is recognised, to
// the picture's size as its header states it (a top-down BMP reports a negative height).
void picturesize(const uint8_t* data, int length, int* width, int* height);

// Decodes into the destination of destwidth x destheight pixels, rows pitch bytes apart,
// at the given offset. 0 on success (a picture damaged after its header may be partly
// written), -1 when the format is not recognised or not supported, the header is
// rejected, or the picture's data are found damaged.
int decodepicture(const uint8_t* data, int length, void* base, int pitch, int destwidth, int destheight,
                  int xoffset, int yoffset);

// Why the last decodepicture, decodepng or decodejpeg call refused, as a static text such
// as "IHDR is not the first chunk"; "" after a call that did not refuse. A picture damaged
// after its header gives -1 with its reason even though part of it was written.
const char* pictureerror();

// The format decoders behind decodepicture; same arguments and results.
int decodepng(const uint8_t* data, int length, void* base, int pitch, int destwidth, int destheight, int xoffset,
              int yoffset);
int decodejpeg(const uint8_t* data, int length, void* base, int pitch, int destwidth, int destheight, int xoffset,
               int yoffset);
