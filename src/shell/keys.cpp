// The key arrays, fed by the backend's key events. Events wait in a queue of 64 between
// two polls (more are lost) and are applied in order by pollkeyboard: a press sets keydown
// to 1 and keyhit to 3, a release sets keydown to 0 and clears bit 0 of keyhit, so a key
// pressed and released between two polls reads keydown 0 and keyhit 2.
#include <cstring>

#include "shell/platform.h"
#include "shell/shell.h"

uint8_t keydown[256];
uint8_t keyhit[256];

namespace {

constexpr int KEYEVENTS = 64;

struct KeyEvent {
    uint8_t code;
    bool down;
};

KeyEvent keyevents[KEYEVENTS];
int keyeventcount;

}  // namespace

void postkeyevent(int code, int down) {
    if (keyeventcount == KEYEVENTS) return;
    keyevents[keyeventcount++] = {static_cast<uint8_t>(code), down != 0};
}

void resetkeyboard() {
    std::memset(keydown, 0, sizeof keydown);
    std::memset(keyhit, 0, sizeof keyhit);
    keyeventcount = 0;
}

void pollkeyboard() {
    if (shellbackend && shellbackend->readinput) shellbackend->readinput();
    for (int i = 0; i < keyeventcount; i++) {
        const KeyEvent& e = keyevents[i];
        if (e.down) {
            keydown[e.code] = 1;
            keyhit[e.code] = 3;
        } else {
            keydown[e.code] = 0;
            keyhit[e.code] &= ~1;
        }
    }
    keyeventcount = 0;
}
