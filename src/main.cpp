// The Linux entry: the shell's own options first, then a backend (the desktop one, or the
// headless one with --headless), then the shell's lifecycle with the game's arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/frame.h"
#include "game/render/render.h"
#include "game/state.h"
#include "shell/headless/headless.h"
#include "shell/frametimes.h"
#include "shell/options.h"
#include "shell/pool.h"
#include "shell/platform.h"
#include "shell/shots.h"

#ifdef SKORREL_HAVE_SDL
#include "shell/sdl/sdl.h"
#endif

#ifndef SKORREL_VERSION
#define SKORREL_VERSION "0"
#endif

namespace {

// --stats: the wall-clock duration of every frame (also under a virtual clock), by the
// rendering mode it ran in, in bounded memory. The first frame's start is the end of the
// start-up.
FrameTimes frametimesbymode[RENDER_NEW + 1];
std::chrono::steady_clock::time_point lastframeend;

void recordframe() {
    auto now = std::chrono::steady_clock::now();
    if (shellframe > 1 && rendermodename(rendermode))
        addframetime(frametimesbymode[rendermode], std::chrono::duration<double>(now - lastframeend).count());
    lastframeend = now;
}

void printstats() {
    std::printf("frames: %d\n", shellframe);
    for (int mode = RENDER_FAST; mode <= RENDER_NEW; mode++) {
        const FrameTimes& times = frametimesbymode[mode];
        if (times.count == 0) continue;
        std::printf("median frame time %s: %.3f ms (wall clock) over %lld frames\n", rendermodename(mode),
                    medianframetime(times) * 1000, static_cast<long long>(times.count));
    }
    std::printf("health: %.0f\n", health);
    std::printf("gate: %.2f\n", gateprogress());
    std::printf("objects: %d\n", objectcount);
    // The threads that shared the pool's work: the game thread and the workers started.
    std::printf("threads: %d\n", poolthreadcount() + 1);
}

// The user's cache folder for the generated pictures: $XDG_CACHE_HOME/skorrel, else
// ~/.cache/skorrel (a relative XDG_CACHE_HOME is ignored, as the XDG rules ask); "" (the
// working directory) without a home folder.
std::string usercachedirectory() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/skorrel";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.cache/skorrel";
    return "";
}

// Where the game looks for what it reads and writes: the program's own folder (for the
// archive) and the user's cache folder. The texts must outlive the run.
void setfolders() {
    std::error_code ignored;
    static const std::string exedir = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
    programdirectory = exedir.c_str();
    static const std::string cachedir = usercachedirectory();
    cachedirectory = cachedir.c_str();
}

// The backend the options ask for, or null with the message printed and *code the exit
// code: 2 for headless options that cannot be met, 1 for a desktop without a display.
const ShellBackend* choosebackend(const ShellOptions& options, int* code) {
    std::string error;
    if (options.headless) {
        const ShellBackend* backend = headlessbackend(options, &error);
        if (!backend) {
            std::fprintf(stderr, "skorrel: %s\n", error.c_str());
            *code = 2;
        }
        return backend;
    }
#ifdef SKORREL_HAVE_SDL
    // Null when no display can be reached; error then says why.
    const ShellBackend* backend = sdlbackend(options, &error);
#else
    const ShellBackend* backend = nullptr;
    error = "this build has no desktop backend";
#endif
    if (!backend) {
        std::fprintf(stderr,
                     "skorrel: %s; without a display run it with --headless, for example "
                     "skorrel --headless --frames 600 --dt 0.0166 --shot 300:frame.png\n",
                     error.c_str());
        *code = 1;
    }
    return backend;
}

}  // namespace

int main(int argc, char** argv) {
    setfolders();

    ShellOptions options;
    std::vector<char*> gameargs;
    std::string error;
    switch (parseshelloptions(argc, argv, &options, &gameargs, &error)) {
    case OPTIONS_HELP:
        std::fputs(shellusage, stdout);
        return 0;
    case OPTIONS_VERSION:
        std::printf("skorrel %s\n", SKORREL_VERSION);
        return 0;
    case OPTIONS_BAD:
        std::fprintf(stderr, "skorrel: %s\n", error.c_str());
        return 2;
    case OPTIONS_RUN:
        break;
    }

    int code = 0;
    const ShellBackend* backend = choosebackend(options, &code);
    if (!backend) return code;

    usevirtualclock(options.dt);
    shellframelimit = options.frames;
    requestshots(options.shots);
    if (options.stats) shellafterframe = recordframe;
    code = shellrun(backend, static_cast<int>(gameargs.size()) - 1, gameargs.data());
    if (options.stats) printstats();
    if (code == 0 && outputfailures() > 0) code = 1;
    return code;
}
