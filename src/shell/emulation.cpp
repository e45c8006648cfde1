// The frame in memory and its rearrangement when the window changes size.
#include "shell/emulation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "shell/shell.h"

// Bits round up to whole bytes before the multiplication, so a 15-bit pixel takes 2 bytes: (15 +
// 7) >> 3 = 2.
int emulationpitchfor(int width) {
    return ((screenbits + 7) >> 3) * width;
}

size_t emulationbytes(int width, int height) {
    // With 32-bit pixels, 5 x 3 = 15 pixels round up to 16, which gives 16 * 4 + 16 = 80 bytes.
    const size_t pixels = (static_cast<size_t>(width) * static_cast<size_t>(height) + 7) & ~size_t(7);
    return pixels * static_cast<size_t>((screenbits + 7) >> 3) + 16;
}

uint8_t* resizeemulation(uint8_t* buffer, int oldwidth, int oldheight, int width, int height) {
    const size_t oldpitch = static_cast<size_t>(emulationpitchfor(oldwidth));
    const size_t pitch = static_cast<size_t>(emulationpitchfor(width));
    const size_t kept = static_cast<size_t>(std::min(oldheight, height));
    // Shorter lines move down first, in increasing order, while the buffer is still large.
    if (pitch < oldpitch)
        for (size_t y = 1; y < kept; y++) std::memmove(buffer + y * pitch, buffer + y * oldpitch, pitch);
    // Lines that get shorter must be packed by now, since a smaller block cuts off the tail; lines
    // that get longer must wait for the room.
    auto* resized = static_cast<uint8_t*>(std::realloc(buffer, emulationbytes(width, height)));
    if (!resized) return nullptr;
    // Longer lines move up, the last first, each with its new right part zeroed.
    if (pitch > oldpitch)
        for (size_t y = kept; y-- > 0;) {
            std::memmove(resized + y * pitch, resized + y * oldpitch, oldpitch);
            std::memset(resized + y * pitch + oldpitch, 0, pitch - oldpitch);
        }
    for (size_t y = static_cast<size_t>(oldheight); y < static_cast<size_t>(height); y++)
        std::memset(resized + y * pitch, 0, pitch);
    return resized;
}

bool resizeemulationframe(uint8_t*& buffer, int& pitch, int width, int height) {
    const int oldwidth = screenwidth, oldheight = screenheight;
    screenwidth = width;
    screenheight = height;
    if (!buffer) return true;
    if (uint8_t* resized = resizeemulation(buffer, oldwidth, oldheight, width, height)) {
        buffer = resized;
        pitch = emulationpitchfor(width);
        return true;
    }
    // A failed resize may already have moved lines, so the old content is dropped. True is
    // returned here too, so callers must read the size back from screenwidth and screenheight.
    screenwidth = oldwidth;
    screenheight = oldheight;
    std::free(buffer);
    buffer = static_cast<uint8_t*>(std::calloc(emulationbytes(oldwidth, oldheight), 1));
    pitch = emulationpitchfor(oldwidth);
    return buffer != nullptr;
}
