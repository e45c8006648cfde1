// The SDL backend's table, its preparation from the shell options, and its message boxes.
#include <cstdio>
#include <cstdlib>

#include "shell/memoryring.h"
#include "shell/sdl/sdl.h"
#include "shell/sdl/sdlinternal.h"

namespace {

const ShellBackend table = {
    "sdl",
    sdlopendisplay,
    sdlclosedisplay,
    sdllockframe,
    sdlunlockframe,
    sdlshowframe,
    sdlopensound,
    sdlclosesound,
    sdlcreatering,
    sdldestroyring,
    memoryringlock,
    memoryringunlock,
    memoryringplay,
    memoryringposition,
    sdlopeninput,
    sdlcloseinput,
    nullptr,
    sdlpumpevents,
    sdlwaitevents,
};

// The video drivers to try, from the environment: the X server that DISPLAY names, the
// Wayland compositor that WAYLAND_DISPLAY names; empty when neither is set. Left to itself
// SDL would fall back to a driver that draws nowhere (offscreen, dummy), and the game would
// run unseen.
std::string realvideodrivers() {
    std::string drivers;
    if (const char* x = std::getenv("DISPLAY"); x && *x) drivers = "x11";
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

// Starts SDL's video on a real display. A driver the user names in SDL_VIDEODRIVER is
// taken as it is, whatever it is.
bool startvideo(std::string* error) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked || !*asked) {
        const std::string drivers = realvideodrivers();
        if (drivers.empty()) {
            *error = "no display to show the game on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("no display to show the game on (") + SDL_GetError() + ")";
        return false;
    }
    return true;
}

}  // namespace

void showerror(const char* text, const char* caption) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, sdlwindow) != 0)
        std::fprintf(stderr, "%s: %s\n", caption, text);
}

const ShellBackend* sdlbackend(const ShellOptions& options, std::string* error) {
    if (!options.script.empty()) {
        *error = "--script needs --headless";
        return nullptr;
    }
    if (!options.wav.empty()) {
        *error = "--wav needs --headless";
        return nullptr;
    }
    if (!startvideo(error)) return nullptr;
    if (!startrecording(options.record, error)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return &table;
}
