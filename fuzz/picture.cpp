// Fuzz target: the size query and the decoder on arbitrary data, into a small destination
// at an offset taken from the input's last bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    int width = 0, height = 0;
    picturesize(data, static_cast<int>(size), &width, &height);

    int xoffset = 0, yoffset = 0;
    if (size >= 2) {
        xoffset = static_cast<int8_t>(data[size - 1]);
        yoffset = static_cast<int8_t>(data[size - 2]);
    }
    // The destination is allocated exactly, so AddressSanitizer sees any write outside.
    constexpr int w = 48, h = 40;
    std::vector<uint32_t> dest(w * h);
    const int result = decodepicture(data, static_cast<int>(size), dest.data(), w * 4, w, h, xoffset, yoffset);
    // A refusal names its check and a decode names none.
    if ((result < 0) != (*pictureerror() != 0)) __builtin_trap();
    return 0;
}
