// The keyboard's set-1 scan codes (DirectInput's key numbers) that the game and the shell
// name: what `keydown` and `keyhit` are indexed by and what the backends map their keys to.
#pragma once

enum {
    KEY_ESC = 0x01,
    KEY_1 = 0x02,  // 1 to 5: 0x02 to 0x06
    KEY_BACKSPACE = 0x0E,
    KEY_TAB = 0x0F,
    KEY_ENTER = 0x1C,
    KEY_LCTRL = 0x1D,
    KEY_LSHIFT = 0x2A,
    KEY_RSHIFT = 0x36,
    KEY_PADSTAR = 0x37,
    KEY_LALT = 0x38,
    KEY_SPACE = 0x39,
    KEY_F1 = 0x3B,  // F1 to F10: 0x3B to 0x44
    KEY_F10 = 0x44,
    KEY_PAD5 = 0x4C,
    KEY_PAD0 = 0x52,
    KEY_F11 = 0x57,
    KEY_F12 = 0x58,
    KEY_PADENTER = 0x9C,
    KEY_RCTRL = 0x9D,
    KEY_PADSLASH = 0xB5,
    KEY_RALT = 0xB8,
    KEY_UP = 0xC8,
    KEY_PAGEUP = 0xC9,
    KEY_LEFT = 0xCB,
    KEY_RIGHT = 0xCD,
    KEY_DOWN = 0xD0,
    KEY_PAGEDOWN = 0xD1,
};
