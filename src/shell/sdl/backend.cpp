// The SDL backend's table, its preparation from the shell options, and its message boxes.
#include <cstdio>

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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("no display to show the game on (") + SDL_GetError() + ")";
        return nullptr;
    }
    if (!startrecording(options.record, error)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    requestshots(options.shots);
    return &table;
}
