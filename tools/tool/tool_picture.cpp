// skorrel-tool size FILE and skorrel-tool decode FILE OUT.png [--dest W H] [--at X Y]:
// the picture decoders from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "picture/picture.h"
#include "picture/pngwrite.h"

namespace {

// Reads a picture file whole into memory, then either prints its size or decodes it into a 32-bit
// pixel buffer that goes out as PNG. Both commands share readwhole, and decode's options pass
// through number. Bad arguments give 2 before the input is read; failures with the files or the
// picture give 1.
bool readwhole(const char* path, std::vector<uint8_t>* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The decoders take the length as an int, so anything longer than INT_MAX is refused here and
    // the later casts lose nothing.
    return !in.bad() && data->size() <= 0x7FFFFFFF;
}

// A whole decimal number within [low, high].
bool number(const char* text, long low, long high, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Empty text needs its own test: strtol would return 0 with end at the terminator, which
    // passes wherever 0 is in range. Overflowing text comes back as LONG_MAX or LONG_MIN, outside
    // the ranges used here.
    if (!*text || *end || value < low || value > high) return false;
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

int tool_size(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skorrel-tool size FILE\n");
        return 2;
    }
    std::vector<uint8_t> data;
    if (!readwhole(argv[1], &data)) {
        std::fprintf(stderr, "skorrel-tool size: cannot read %s\n", argv[1]);
        return 1;
    }
    int width = 0, height = 0;
    picturesize(data.data(), static_cast<int>(data.size()), &width, &height);
    if (width == 0 && height == 0) {
        std::fprintf(stderr, "skorrel-tool size: %s is not a picture this program knows\n", argv[1]);
        return 1;
    }
    std::printf("%d %d\n", width, height);
    return 0;
}

int tool_decode(int argc, char** argv) {
    const char* usage = "usage: skorrel-tool decode FILE OUT.png [--dest W H] [--at X Y]\n";
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    int destwidth = -1, destheight = -1, x = 0, y = 0;
    // Each option takes three arguments, its name and two numbers. The i + 2 test runs before
    // number reads them, and a repeated option overrides the earlier one.
    for (int i = 3; i < argc; i += 3) {
        const bool dest = !std::strcmp(argv[i], "--dest"), at = !std::strcmp(argv[i], "--at");
        if ((!dest && !at) || i + 2 >= argc ||
            !(dest ? number(argv[i + 1], 1, PNGMAXWIDTH, &destwidth) && number(argv[i + 2], 1, 16384, &destheight)
                   : number(argv[i + 1], -(1L << 30), 1L << 30, &x) && number(argv[i + 2], -(1L << 30), 1L << 30, &y))) {
            std::fprintf(stderr, "skorrel-tool decode: bad option '%s'; %s", argv[i], usage);
            return 2;
        }
    }
    std::vector<uint8_t> data;
    if (!readwhole(argv[1], &data)) {
        std::fprintf(stderr, "skorrel-tool decode: cannot read %s\n", argv[1]);
        return 1;
    }
    const int length = static_cast<int>(data.size());
    // Still -1 means that --dest was not given, because number accepts no width below 1.
    if (destwidth < 0) {
        picturesize(data.data(), length, &destwidth, &destheight);
        // A height of -480 becomes 480. The lower bound keeps INT_MIN from being negated, which
        // would overflow; such a height stays negative and is refused by the next test.
        if (destheight < 0 && destheight > -(1 << 30)) destheight = -destheight;  // a top-down BMP
        if (destwidth < 1 || destheight < 1 || destwidth > PNGMAXWIDTH || destheight > 16384) {
            std::fprintf(stderr, "skorrel-tool decode: %s has no usable size (%d x %d); give --dest\n", argv[1],
                         destwidth, destheight);
            return 1;
        }
    }
    // Pixels that the decoder leaves alone, as when --at shifts the picture, keep this value.
    std::vector<uint32_t> pixels(size_t(destwidth) * destheight, 0);  // transparent black
    if (decodepicture(data.data(), length, pixels.data(), destwidth * 4, destwidth, destheight, x, y) < 0) {
        std::fprintf(stderr, "skorrel-tool decode: cannot decode %s: %s\n", argv[1], pictureerror());
        return 1;
    }
    if (!pngwritebegin(argv[2], destwidth, destheight)) {
        std::fprintf(stderr, "skorrel-tool decode: cannot create %s\n", argv[2]);
        return 1;
    }
    for (uint32_t pixel : pixels) pngwritepixel(pixel);
    if (!pngwritecomplete()) {
        std::fprintf(stderr, "skorrel-tool decode: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
