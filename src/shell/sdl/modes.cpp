// Full-screen modes: the depth each mode stands for and the list of valid modes shown when
// none works.
#include <cstdio>
#include <string>

#include "shell/sdl/sdlinternal.h"

int modedepth(Uint32 format) {
    if (SDL_ISPIXELFORMAT_INDEXED(format)) return 8;
    switch (SDL_BYTESPERPIXEL(format)) {
    case 4: return 32;
    case 3: return 24;
    case 2: return SDL_BITSPERPIXEL(format) == 15 ? 15 : 16;
    default: return static_cast<int>(SDL_BITSPERPIXEL(format));
    }
}

std::string validmodesmessage(int bits, const SDL_DisplayMode* modes, int count) {
    char line[64];
    std::snprintf(line, sizeof line, "Valid fullscreen %d-bit display modes:\n", bits);
    const std::string heading = line;
    std::string sizes;
    for (int i = 0; i < count; i++) {
        if (modedepth(modes[i].format) != bits) continue;
        std::snprintf(line, sizeof line, "/%dx%d\n", modes[i].w, modes[i].h);
        if (sizes.find(line) == std::string::npos) sizes += line;  // one line a size, whatever the refresh rates
    }
    return heading + (sizes.empty() ? "None! Try a different bit depth." : sizes);
}
