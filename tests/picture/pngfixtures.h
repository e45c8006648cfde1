// Test helpers around libpng, the reference decoder and the producer of test pictures.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

inline std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture as 0xAARRGGBB words, row-major.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    int depth = 0;  // bit depth of the file, as libpng read it
};

namespace pngfixture {

struct MemoryReader {
    const std::vector<uint8_t>* data;
    size_t offset;
};

inline void readcallback(png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
    if (r->offset + n > r->data->size()) png_error(p, "read past end");
    std::memcpy(out, r->data->data() + r->offset, n);
    r->offset += n;
}

inline void writecallback(png_structp p, png_bytep in, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
    out->insert(out->end(), in, in + n);
}

}  // namespace pngfixture

// Decodes with libpng, expanded to 8-bit BGRA the way our decoder does (grey expanded,
// palette applied, tRNS as alpha, opaque otherwise). False when libpng refuses the file.
inline bool referencedecode(const std::vector<uint8_t>& data, Picture* out) {
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    pngfixture::MemoryReader reader{&data, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        return false;
    }
    png_set_read_fn(p, &reader, pngfixture::readcallback);
    png_read_info(p, info);
    out->width = static_cast<int>(png_get_image_width(p, info));
    out->height = static_cast<int>(png_get_image_height(p, info));
    out->depth = png_get_bit_depth(p, info);
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_tRNS_to_alpha(p);
    png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(p);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    out->pixels.assign(size_t(out->width) * out->height, 0);
    for (int y = 0; y < out->height; y++) rows.push_back(reinterpret_cast<png_bytep>(&out->pixels[size_t(y) * out->width]));
    png_read_image(p, rows.data());
    png_destroy_read_struct(&p, &info, nullptr);
    return true;
}

enum class PngKind { rgba, grey, palette };

// Encodes a picture with libpng (compressed, adaptive filters unless `filters` names
// one): as 8-bit RGBA, or from the pixels' low byte as 8-bit grey or as 8-bit palette
// indices into a colourful palette.
inline std::vector<uint8_t> referenceencode(int width, int height, const std::vector<uint32_t>& pixels,
                                            PngKind kind = PngKind::rgba, bool interlace = false, int level = 6,
                                            int filters = PNG_ALL_FILTERS) {
    std::vector<uint8_t> file;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return {};
    }
    png_set_write_fn(p, &file, pngfixture::writecallback, nullptr);
    png_set_compression_level(p, level);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, filters);
    const int colourtype = kind == PngKind::rgba   ? PNG_COLOR_TYPE_RGB_ALPHA
                           : kind == PngKind::grey ? PNG_COLOR_TYPE_GRAY
                                                   : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(p, info, width, height, 8, colourtype, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++) palette[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13)};
    if (kind == PngKind::palette) png_set_PLTE(p, info, palette, 256);
    png_write_info(p, info);
    if (kind == PngKind::rgba) png_set_bgr(p);
    const int passes = png_set_interlace_handling(p);
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int pass = 0; pass < passes; pass++) {
        for (int y = 0; y < height; y++) {
            const uint32_t* src = &pixels[size_t(y) * width];
            if (kind == PngKind::rgba) {
                std::memcpy(row.data(), src, size_t(width) * 4);
            } else {
                for (int x = 0; x < width; x++) row[x] = static_cast<uint8_t>(src[x]);
            }
            png_write_row(p, row.data());
        }
    }
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return file;
}

// Appends x as 4 big-endian bytes.
inline void putbe32(std::vector<uint8_t>& out, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(x >> shift));
}

// Appends a chunk (its CRC left zero: the decoder under test does not read it).
inline void putchunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
    putbe32(out, static_cast<uint32_t>(n));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + n);
    putbe32(out, 0);
}

struct PngChunk {
    const char* type;
    std::vector<uint8_t> data;
};

// A PNG made by hand: the IHDR values, the chunks that come between IHDR and the pixel
// data, and the scanlines exactly as given (filter bytes included), zlib-compressed into
// one IDAT.
inline std::vector<uint8_t> handmadepng(int width, int height, int depth, int colourtype, int interlace,
                                        const std::vector<PngChunk>& chunks, const std::vector<uint8_t>& scanlines) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header;
    putbe32(header, static_cast<uint32_t>(width));
    putbe32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {uint8_t(depth), uint8_t(colourtype), 0, 0, uint8_t(interlace)});
    putchunk(file, "IHDR", header.data(), header.size());
    for (const PngChunk& c : chunks) putchunk(file, c.type, c.data.data(), c.data.size());
    uLongf n = compressBound(scanlines.size());
    std::vector<uint8_t> zlib(n);
    compress(zlib.data(), &n, scanlines.data(), scanlines.size());
    putchunk(file, "IDAT", zlib.data(), n);
    putchunk(file, "IEND", nullptr, 0);
    return file;
}
