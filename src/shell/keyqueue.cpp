// The key queue and the modifier word, fed by a backend's key and character events.
#include "shell/keyqueue.h"

#include "shell/keycodes.h"

uint32_t keymodifiers;
uint32_t keyqueue[256];
int keyqueuewrite;
int keyqueueread;
int keyqueuepublished;

namespace {

constexpr uint32_t LEFTSHIFT = 1u << 16, RIGHTSHIFT = 1u << 17, LEFTCONTROL = 1u << 18,
                   RIGHTCONTROL = 1u << 19, LEFTALT = 1u << 20, RIGHTALT = 1u << 21;

// The modifier bit of a key, or 0 for any other key.
uint32_t modifierbit(int code) {
    switch (code) {
    case KEY_LSHIFT: return LEFTSHIFT;
    case KEY_RSHIFT: return RIGHTSHIFT;
    case KEY_LCTRL: return LEFTCONTROL;
    case KEY_RCTRL: return RIGHTCONTROL;
    case KEY_LALT: return LEFTALT;
    case KEY_RALT: return RIGHTALT;
    default: return 0;
    }
}

}  // namespace

void queuekeydown(int code) {
    if (const uint32_t bit = modifierbit(code)) {
        keymodifiers |= bit;
        return;
    }
    keyqueue[keyqueuewrite] = keymodifiers + ((static_cast<uint32_t>(code) & 0xFF) << 8);
    // When the queue is full the entry stays where it is and the next press overwrites it.
    const int next = (keyqueuewrite + 1) & 255;
    if (next != keyqueueread) keyqueuewrite = next;
}

void queuekeyup(int code) {
    uint32_t bit = modifierbit(code);
    if (bit & (LEFTSHIFT | RIGHTSHIFT)) bit = LEFTSHIFT | RIGHTSHIFT;  // either shift lets go of both
    keymodifiers &= ~bit;
}

void queuekeychar(int character) {
    if (keyqueuewrite == keyqueueread) return;
    keyqueue[(keyqueuewrite - 1) & 255] |= static_cast<uint32_t>(character) & 0xFF;
}

void publishkeyqueue() {
    keyqueuepublished = keyqueuewrite;
}

void clearkeymodifiers() {
    keymodifiers = 0;
}
