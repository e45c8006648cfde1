// The PNG writer. Layout of the file: signature, IHDR, one IDAT chunk holding a zlib
// stream of stored deflate blocks (one per row, each with the filter byte 0 and the row's
// R, G, B, A bytes), the Adler-32 of the raw data, the chunk's CRC-32, and IEND. The CRC
// and the Adler sums run byte by byte as the pixels arrive; the IDAT length, known only at
// the end, is patched in place once the last pixel is written. A write that fails (the
// stream's error flag, the seek or the close) makes the picture incomplete, and
// pngwritecomplete says so.
#include "picture/pngwrite.h"

#include <cstdio>

namespace {

struct PngWriter {
    FILE* file;
    int width, height;
    int column, row;
    uint32_t crc;
    uint32_t adlera, adlerb;
    uint32_t crctable[256];
    bool complete;  // the last picture was finished and closed without an error
};

// One writer per thread: the game's cache pictures are written beside its screenshots.
thread_local PngWriter writer;

void buildcrctable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        writer.crctable[n] = c;
    }
}

void putbyte(uint8_t b) {
    std::fputc(b, writer.file);
}

// A byte inside the IDAT chunk: it updates the chunk's CRC.
void putchunkbyte(uint8_t b) {
    writer.crc = writer.crctable[(writer.crc ^ b) & 255] ^ (writer.crc >> 8);
    putbyte(b);
}

// A byte of the uncompressed data: it updates both the CRC and the Adler-32.
void putdatabyte(uint8_t b) {
    writer.adlera = (writer.adlera + b) % 65521;
    writer.adlerb = (writer.adlerb + writer.adlera) % 65521;
    putchunkbyte(b);
}

void putbig32(uint32_t v, void (*put)(uint8_t)) {
    put(static_cast<uint8_t>(v >> 24));
    put(static_cast<uint8_t>(v >> 16));
    put(static_cast<uint8_t>(v >> 8));
    put(static_cast<uint8_t>(v));
}

void putbytes(const char* bytes, int count, void (*put)(uint8_t)) {
    for (int i = 0; i < count; i++) put(static_cast<uint8_t>(bytes[i]));
}

uint32_t crcof(const uint8_t* bytes, int count) {
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < count; i++) c = writer.crctable[(c ^ bytes[i]) & 255] ^ (c >> 8);
    return ~c;
}

void finish() {
    putbig32((writer.adlerb << 16) | writer.adlera, putchunkbyte);
    putbig32(~writer.crc, putbyte);
    putbytes("\0\0\0\0IEND\xAE\x42\x60\x82", 12, putbyte);
    const long length = std::ftell(writer.file);
    const bool seeked = length >= 57 && std::fseek(writer.file, 33, SEEK_SET) == 0;
    putbig32(static_cast<uint32_t>(length - 57), putbyte);
    const bool written = seeked && !std::ferror(writer.file);
    writer.complete = std::fclose(writer.file) == 0 && written;
    writer.file = nullptr;
}

}  // namespace

int pngwritebegin(const char* path, int width, int height) {
    writer.complete = false;
    if (writer.file) {
        std::fclose(writer.file);
        writer.file = nullptr;
    }
    if (width < 1 || width > PNGMAXWIDTH || height < 1) return 0;
    writer.width = width;
    writer.height = height;
    writer.column = 0;
    writer.row = 0;
    buildcrctable();
    writer.file = std::fopen(path, "wb");
    if (!writer.file) return 0;
    std::setvbuf(writer.file, nullptr, _IOFBF, 1 << 16);

    uint8_t ihdr[17] = {'I', 'H', 'D', 'R'};
    for (int i = 0; i < 4; i++) {
        ihdr[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * i));
        ihdr[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * i));
    }
    ihdr[12] = 8;  // bit depth
    ihdr[13] = 6;  // RGBA; compression, filter and interlace stay 0
    putbytes("\x89PNG\r\n\x1A\n", 8, putbyte);
    putbig32(13, putbyte);
    putbytes(reinterpret_cast<const char*>(ihdr), 17, putbyte);
    putbig32(crcof(ihdr, 17), putbyte);
    putbig32(0, putbyte);  // the IDAT length, patched by finish()

    writer.crc = 0xFFFFFFFFu;
    writer.adlera = 1;
    writer.adlerb = 0;
    putbytes("IDAT\x78\x01", 6, putchunkbyte);
    return 1;
}

void pngwritepixel(uint32_t pixel) {
    if (!writer.file) return;
    if (writer.column == 0) {
        uint32_t len = 4u * static_cast<uint32_t>(writer.width) + 1;
        putchunkbyte(writer.row == writer.height - 1 ? 1 : 0);
        putchunkbyte(static_cast<uint8_t>(len));
        putchunkbyte(static_cast<uint8_t>(len >> 8));
        putchunkbyte(static_cast<uint8_t>(~len));
        putchunkbyte(static_cast<uint8_t>(~len >> 8));
        putdatabyte(0);  // filter type None
    }
    putdatabyte(static_cast<uint8_t>(pixel >> 16));
    putdatabyte(static_cast<uint8_t>(pixel >> 8));
    putdatabyte(static_cast<uint8_t>(pixel));
    putdatabyte(static_cast<uint8_t>(pixel >> 24));
    if (++writer.column == writer.width) {
        writer.column = 0;
        if (++writer.row == writer.height) finish();
    }
}

int pngwritecomplete() {
    return writer.complete ? 1 : 0;
}
