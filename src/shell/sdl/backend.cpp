// The SDL backend's table and its message boxes.
#include <cstdio>

#include "shell/memoryring.h"
#include "shell/sdl/sdlbackend.h"
#include "shell/sdl/sdlinternal.h"

void showerror(const char* text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "ERROR", text, sdlwindow) != 0)
        std::fprintf(stderr, "ERROR: %s\n", text);
}

const ShellBackend sdlbackend = {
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
