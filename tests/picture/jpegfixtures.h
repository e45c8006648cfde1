// Test helpers around libjpeg-turbo, the reference decoder, and the command-line tools
// (cjpeg, jpegtran) that make the test pictures.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pngfixtures.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace jpegfixture {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

inline void errorexit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

inline void silent(j_common_ptr, int) {}

}  // namespace jpegfixture

// Decodes with libjpeg-turbo into 0xAARRGGBB words. Chroma is replicated, not
// interpolated (do_fancy_upsampling off, as `djpeg -nosmooth`), which is what our decoder
// does; `method` picks the IDCT. With `native`, the samples are the file's own components
// (Y, Cb, Cr or grey) in the low bytes instead. False when libjpeg refuses the file.
inline bool referencejpeg(const std::vector<uint8_t>& data, Picture* out, J_DCT_METHOD method = JDCT_ISLOW,
                          bool native = false) {
    jpeg_decompress_struct info;
    jpegfixture::ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegfixture::errorexit;
    errors.base.emit_message = jpegfixture::silent;
    std::vector<uint8_t> row;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = native ? info.jpeg_color_space : JCS_EXT_BGRA;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    info.dct_method = method;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->pixels.assign(size_t(out->width) * out->height, 0);
    const int components = info.output_components;
    row.resize(size_t(out->width) * components);
    while (info.output_scanline < info.output_height) {
        const size_t y = info.output_scanline;
        JSAMPROW rows = row.data();
        jpeg_read_scanlines(&info, &rows, 1);
        for (int x = 0; x < out->width; x++) {
            uint32_t pixel = 0;
            for (int c = 0; c < components && c < 4; c++) pixel |= uint32_t{row[size_t(x) * components + c]} << (8 * c);
            out->pixels[y * out->width + x] = pixel;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Runs a shell command; true when it succeeded.
inline bool run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// A folder of this test's own in the build tree, made on first use.
inline std::string scratchfolder(const std::string& name) {
    const std::string folder = std::string(SKORREL_BUILD_DIR) + "/testfixtures/" + name;
    run("mkdir -p '" + folder + "'");
    return folder + "/";
}
