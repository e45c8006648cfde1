// Display on SDL: a window whose client area is the frame, or full screen at
// screenwidth x screenheight with a mode change. When the window surface takes the game's
// pixels (32 bits, blue in the low byte) the game draws straight into it; otherwise it
// draws into emulationbuffer in its own format and showframe converts the frame into the
// surface.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/convert.h"
#include "shell/emulation.h"
#include "shell/platform.h"
#include "shell/sdl/sdl.h"
#include "shell/sdl/sdlinternal.h"
#include "shell/shell.h"

SDL_Window* sdlwindow;

namespace {

// A surface format that convertpixels does not write: SDL converts into it instead.
constexpr int FOREIGNDEPTH = -1;

// 0 while the game draws into the window surface; otherwise the surface's depth (8, 15,
// 16, 24, 32 or FOREIGNDEPTH) and the game draws into emulationbuffer.
int emulationdepth;
uint8_t* emulationbuffer;
int emulationpitch;
bool surfacelocked;
SDL_Surface* palettesurface;  // the 8-bit surface whose palette has been set

// The depth a surface format stands for, in the terms the frame conversion uses.
int surfacedepth(const SDL_PixelFormat* f) {
    const bool rgb8 = f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
    switch (f->BytesPerPixel) {
    case 4: return rgb8 ? 32 : FOREIGNDEPTH;
    case 3: return rgb8 ? 24 : FOREIGNDEPTH;
    case 2:
        if (f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F) return 16;
        if (f->Rmask == 0x7C00 && f->Gmask == 0x03E0 && f->Bmask == 0x001F) return 15;
        return FOREIGNDEPTH;
    case 1: return f->palette ? 8 : FOREIGNDEPTH;
    default: return FOREIGNDEPTH;
    }
}

// Sets the conversion palette on an 8-bit surface, once per surface.
void setsurfacepalette(SDL_Surface* surface) {
    if (surface == palettesurface || !surface->format->palette) return;
    SDL_Color colors[256];
    for (int i = 0; i < 256; i++)
        colors[i] = {paletteentries[i].red, paletteentries[i].green, paletteentries[i].blue, 255};
    SDL_SetPaletteColors(surface->format->palette, colors, 0, 256);
    palettesurface = surface;
}

// Decides how the frame reaches the window surface, allocating emulationbuffer when the
// game cannot draw into the surface itself. False when the surface cannot show the frame.
bool setupframe() {
    SDL_Surface* surface = SDL_GetWindowSurface(sdlwindow);
    if (!surface) return false;
    const int depth = surfacedepth(surface->format);
    if (depth == screenbits) {
        emulationdepth = 0;
        return true;
    }
    if (screenbits != 32 && !(screenbits == 8 && depth != FOREIGNDEPTH)) {
        SDL_SetError("no conversion from %d-bit frames to this display", screenbits);
        return false;
    }
    emulationbuffer = static_cast<uint8_t*>(std::calloc(emulationbytes(screenwidth, screenheight), 1));
    if (!emulationbuffer) {
        SDL_SetError("out of memory for the frame");
        return false;
    }
    emulationpitch = emulationpitchfor(screenwidth);
    emulationdepth = depth;
    if (depth == 8) makeconversionpalette();
    if (screenbits == 8) updatepalettelookup(0, 256, depth);
    return true;
}

void freeframe() {
    std::free(emulationbuffer);
    emulationbuffer = nullptr;
    emulationdepth = 0;
    palettesurface = nullptr;
}

void destroywindow() {
    freeframe();
    if (sdlwindow) SDL_DestroyWindow(sdlwindow);
    sdlwindow = nullptr;
}

void failed(const char* what) {
    char text[512];
    std::snprintf(text, sizeof text, "%s failed: %s", what, SDL_GetError());
    showerror(text);
}

bool openwindow() {
    if (windowx == INT_MIN) {
        // Centred on the work area; the position is kept for the rest of the run.
        SDL_Rect work{0, 0, screenwidth, screenheight};
        SDL_GetDisplayUsableBounds(0, &work);
        windowx = work.x + ((work.w - screenwidth) >> 1);
        windowy = work.y + ((work.h - screenheight) >> 1);
    }
    const Uint32 flags = windowresizable ? SDL_WINDOW_RESIZABLE : 0;
    sdlwindow = SDL_CreateWindow(windowtitle, windowx, windowy, screenwidth, screenheight, flags);
    return sdlwindow != nullptr;
}

bool findmode(int width, int height, int depth, SDL_DisplayMode* mode) {
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; i++) {
        if (SDL_GetDisplayMode(0, i, mode) != 0) continue;
        if (mode->w == width && mode->h == height && modedepth(mode->format) == depth) return true;
    }
    return false;
}

// When no depth works: the display's modes (at most 256) listed in a box whose caption
// names the mode asked for and, when the display had one of the sizes but refused it, the
// last failure.
void showvalidmodes(bool anymode) {
    char asked[96];
    std::snprintf(asked, sizeof asked, "initdisplay failed: no full-screen mode %dx%d at %d bits", screenwidth,
                  screenheight, screenbits);
    const std::string caption = anymode ? std::string(asked) + " (" + SDL_GetError() + ")" : std::string(asked);
    SDL_DisplayMode modes[256];
    int count = 0;
    for (int i = 0, n = SDL_GetNumDisplayModes(0); i < n && count < 256; i++)
        if (SDL_GetDisplayMode(0, i, &modes[count]) == 0) count++;
    showerror(validmodesmessage(screenbits, modes, count).c_str(), caption.c_str());
}

bool openfullscreen() {
    sdlwindow = SDL_CreateWindow(windowtitle, 0, 0, screenwidth, screenheight, 0);
    if (!sdlwindow) return false;
    const DepthOrder order = depthorder(screenbits);
    bool anymode = false;  // a depth of the order had a mode of this size
    for (int i = 0; i < order.count; i++) {
        const int depth = order.depths[i];
        SDL_DisplayMode mode;
        if (!findmode(screenwidth, screenheight, depth, &mode)) continue;
        anymode = true;
        if (SDL_SetWindowDisplayMode(sdlwindow, &mode) != 0) continue;
        if (SDL_SetWindowFullscreen(sdlwindow, SDL_WINDOW_FULLSCREEN) != 0) continue;
        if (setupframe()) return true;
        freeframe();
    }
    showvalidmodes(anymode);
    destroywindow();
    return false;
}

}  // namespace

// The video subsystem is up already: sdlbackend started it to see that there is a display.
int sdlopendisplay() {
    // The window surface is the window's own pixels (shared memory with the X server), in
    // the display's format, rather than a texture drawn through a 3-D driver.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (fullscreenflag) {
        if (openfullscreen()) return 1;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    if (!openwindow() || !setupframe()) {
        failed("initdisplay");
        destroywindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    return 1;
}

// The display closes last: SDL goes with it.
void sdlclosedisplay() {
    sdlunlockframe();
    destroywindow();
    SDL_Quit();
}

int sdllockframe(FrameTarget* frame) {
    if (!sdlwindow) return -1;
    if (emulationdepth) {
        if (!emulationbuffer) return 0;  // lost to a failed resize; the run is closing
        *frame = {emulationbuffer, emulationpitch, screenwidth, screenheight};
        return 1;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(sdlwindow);
    if (!surface) return 0;
    if (SDL_MUSTLOCK(surface)) {
        if (SDL_LockSurface(surface) != 0) return -1;
        surfacelocked = true;
    }
    *frame = {surface->pixels, surface->pitch, std::min(screenwidth, surface->w), std::min(screenheight, surface->h)};
    return 1;
}

void sdlunlockframe() {
    if (!surfacelocked) return;
    surfacelocked = false;
    if (SDL_Surface* surface = SDL_GetWindowSurface(sdlwindow)) SDL_UnlockSurface(surface);
}

namespace {

// Puts the frame on the window: converted from emulationbuffer when the game draws there.
void present() {
    if (!sdlwindow) return;
    SDL_Surface* surface = SDL_GetWindowSurface(sdlwindow);
    if (!surface) return;
    if (emulationdepth) {
        if (!emulationbuffer || SDL_LockSurface(surface) != 0) return;
        const int width = std::min(screenwidth, surface->w), height = std::min(screenheight, surface->h);
        if (emulationdepth == FOREIGNDEPTH) {
            SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, emulationbuffer, emulationpitch,
                              surface->format->format, surface->pixels, surface->pitch);
        } else {
            if (emulationdepth == 8) setsurfacepalette(surface);
            convertpixels(emulationbuffer, emulationpitch, width, height, surface->pixels, emulationdepth,
                          surface->pitch);
        }
        SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(sdlwindow);
}

}  // namespace

void sdlshowframe() {
    present();
}

// While the game is inactive the window still shows its last frame when uncovered or
// resized (a frame drawn into the window surface itself is lost with a resize).
void sdlrepaint() {
    if (!surfacelocked) present();
}

void sdlresizeframe(int width, int height) {
    if (fullscreenflag || width <= 0 || height <= 0) return;
    if (width == screenwidth && height == screenheight) return;
    sdlunlockframe();
    // Without memory for the larger frame it keeps drawing at the old size; without any,
    // the game cannot go on.
    if (!resizeemulationframe(emulationbuffer, emulationpitch, width, height)) requestquit();
}
