// The browser backend's table, its preparation from the shell options, and the page's
// error line.
#include <emscripten.h>

#include "shell/memoryring.h"
#include "shell/web/web.h"

namespace {

// Ring creation and destruction go through the sound code, which admits one ring at a time, while
// locking, playing and position go straight to the memory ring. readinput stays null: page events
// arrive by callback and pumpevents publishes the queued keys.
const ShellBackend table = {
    .name = "web",
    .opendisplay = webopendisplay,
    .closedisplay = webclosedisplay,
    .lockframe = weblockframe,
    .unlockframe = webunlockframe,
    .showframe = webshowframe,
    .opensound = webopensound,
    .closesound = webclosesound,
    .createring = webcreatering,
    .destroyring = webdestroyring,
    .lockring = memoryringlock,
    .unlockring = memoryringunlock,
    .playring = memoryringplay,
    .ringposition = memoryringposition,
    .openinput = webopeninput,
    .closeinput = webcloseinput,
    .readinput = nullptr,
    .pumpevents = webpumpevents,
    .waitevents = webwaitevents,
};

// text is an address in the module's memory, so it must be decoded into a JavaScript string first.
EM_JS(void, pageerror, (const char* text), { Module.showError(UTF8ToString(text)); });

}  // namespace

void showpageerror(const char* text) {
    pageerror(text);
}

// On refusal error must point to a string; on success it is left untouched. The table is static,
// so the caller never frees it.
const ShellBackend* webbackend(const ShellOptions& options, std::string* error) {
    if (!options.script.empty() || !options.wav.empty() || !options.record.empty() || !options.shots.empty()) {
        *error = "--script, --wav, --record and --shot need --headless in the browser";
        return nullptr;
    }
    return &table;
}
