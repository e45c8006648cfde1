// The browser entry. The page passes the command line (its ?args= words) and has put the
// asset archive at /data/skorrel.zip and the texture cache, kept in the browser's
// IndexedDB, at /cache, the working directory, where the game reads and writes its cache
// pictures. The browser owns the main loop: the start-up runs once the page has shown its
// progress line, then the shell's loop makes one pass per animation frame. --headless runs
// the headless backend in the page, for scripted and deterministic runs.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/render/render.h"
#include "game/startup.h"
#include "game/state.h"
#include "game/world/worldgen.h"
#include "shell/headless/headless.h"
#include "shell/options.h"
#include "shell/platform.h"
#include "shell/shots.h"
#include "shell/web/web.h"

namespace {

ShellOptions options;
std::vector<std::string> arguments;
std::vector<char*> gameargs;
const ShellBackend* backend;
bool texturescached;
bool cachepending;  // the start-up generated pictures that are not stored yet
double startupms;  // the time shellstart took: the game's start-up and the devices
std::string canvassize;  // the game's size option made from the canvas

// The time each of the last frames took in each rendering mode, from the start of its pass
// to the end of gameframe (the browser, not the game, decides when a pass begins).
constexpr size_t KEPTFRAMES = 1024;
std::vector<double> passtimes[RENDER_NEW + 1];
size_t passesinmode[RENDER_NEW + 1];

void recordframe(int mode, double milliseconds) {
    if (!rendermodename(mode)) return;
    std::vector<double>& times = passtimes[mode];
    if (times.size() < KEPTFRAMES)
        times.push_back(milliseconds);
    else
        times[passesinmode[mode] % KEPTFRAMES] = milliseconds;
    passesinmode[mode]++;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return (times[times.size() / 2] + times[(times.size() - 1) / 2]) / 2;
}

bool exists(const char* path) {
    return access(path, F_OK) == 0;
}

// Whether the game's three cache pictures are all in the working directory (the cache).
bool cachecomplete() {
    char gate[16];
    for (int g = 0; g < 2; g++) {
        gatepicturename(g, gate, sizeof gate);
        if (!exists(gate)) return false;
    }
    return exists(DUCTPICTURENAME);
}

EM_JS(void, pagestatus, (const char* text, int busy), { Module.setStatus(UTF8ToString(text), busy != 0); });
EM_JS(void, pageended, (int code), { Module.onended(code); });

// Newly generated cache pictures go to IndexedDB.
EM_JS(void, savecache, (), {
    FS.syncfs(false, (error) => {
        Module.texturesSaved = !error;
        if (error) console.warn('skorrel: the texture cache could not be saved: ' + error);
    });
});

void end(int code) {
    emscripten_cancel_main_loop();
    if (code == 0 && outputfailures() > 0) code = 1;
    pageended(code);
}

void step() {
    const double start = emscripten_get_now();
    const bool active = appactive != 0;
    const bool running = shellstep();
    // Generated pictures are written beside the game; once they are whole they are stored.
    if (cachepending && cachepictureswritten()) {
        cachepending = false;
        finishcachepictures();
        savecache();
    }
    if (active && shellframe > 1) recordframe(rendermode, emscripten_get_now() - start);
    if (!running) end(0);
}

void start(void*) {
    const double begin = emscripten_get_now();
    const int started = shellstart(backend, static_cast<int>(gameargs.size()) - 1, gameargs.data());
    startupms = emscripten_get_now() - begin;
    cachepending = !texturescached && started >= 0;
    if (started != SHELLRUNNING) {
        if (cachepending) {
            finishcachepictures();
            savecache();
        }
        if (started < 0) showpageerror("The game could not start.");
        pageended(started);
        return;
    }
    pagestatus("", 0);
    emscripten_set_main_loop(step, 0, 0);
}

}  // namespace

// What the page and its tests read: the rendering mode, the frame count, the play cursor,
// whether the textures came from the cache, the start-up's time, the frame size and the
// median frame time of each mode.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webstatus() {
    static std::string text;
    char number[160];
    text = "{\"mode\":\"";
    if (const char* name = rendermodename(rendermode)) text += name;
    std::snprintf(number, sizeof number,
                  "\",\"frames\":%d,\"cursor\":%d,\"cached\":%s,\"startup\":%.1f,\"width\":%d,\"height\":%d",
                  shellframe, webplaycursor(), texturescached ? "true" : "false", startupms, screenwidth,
                  screenheight);
    text += number;
    text += ",\"median\":{";
    bool first = true;
    for (int mode = RENDER_FAST; mode <= RENDER_NEW; mode++) {
        if (passtimes[mode].empty()) continue;
        std::snprintf(number, sizeof number, "%s\"%s\":%.3f", first ? "" : ",", rendermodename(mode),
                      median(passtimes[mode]));
        text += number;
        first = false;
    }
    text += "}}";
    return text.c_str();
}

int main(int argc, char** argv) {
    programdirectory = "/data";
    for (int i = 0; i < argc; i++) arguments.emplace_back(argv[i]);
    std::vector<char*> argp;
    for (std::string& a : arguments) argp.push_back(a.data());
    std::string error;
    if (parseshelloptions(argc, argp.data(), &options, &gameargs, &error) != OPTIONS_RUN) {
        showpageerror(error.empty() ? "The page's arguments are shell options the browser cannot use." : error.c_str());
        return 0;
    }
    backend = options.headless ? headlessbackend(options, &error) : webbackend(options, &error);
    if (!backend) {
        showpageerror(error.c_str());
        return 0;
    }
    if (!exists("/data/skorrel.zip")) {
        showpageerror("The asset archive skorrel.zip did not load.");
        return 0;
    }
    // Without a size of its own the game starts at the canvas's size on the page.
    const bool sized = std::any_of(gameargs.begin() + 1, gameargs.end() - 1,
                                   [](const char* a) { return a[0] && a[1] >= '0' && a[1] <= '9'; });
    if (!options.headless && !sized) {
        double width, height;
        if (emscripten_get_element_css_size("#canvas", &width, &height) == EMSCRIPTEN_RESULT_SUCCESS &&
            width >= 1 && height >= 1) {
            canvassize = "/" + std::to_string(std::lround(width)) + "x" + std::to_string(std::lround(height));
            gameargs.insert(gameargs.end() - 1, canvassize.data());
        }
    }
    usevirtualclock(options.dt);
    shellframelimit = options.frames;
    requestshots(options.shots);
    if (chdir("/cache") != 0) showpageerror("The texture cache is missing; the textures are made at every start.");

    texturescached = cachecomplete();
    pagestatus(texturescached ? "Starting" : "Generating the duct and gate textures (the first start only)", 1);
    // The page shows that line before the start-up holds the thread.
    emscripten_async_call(start, nullptr, 50);
    return 0;
}
