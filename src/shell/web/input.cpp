// Keyboard, mouse and focus from the page. Keys become the set-1 codes of the key arrays;
// the mouse steers only while the pointer is locked to the canvas (a click on the canvas
// locks it; Esc or leaving the page releases it), and its motion goes to the smoothing with
// the events' millisecond timestamps. The page's focus and visibility drive appactive: in
// the background no frame runs, and every key and button held is released.
//
// F11 puts the canvas alone on the full screen. Esc belongs to the browser here: it
// releases the pointer (the browser does so itself while the pointer is locked) and is not
// passed to the game, whose Esc would end the run with no way back but a reload. Closing the
// tab ends the game.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstring>

#include "shell/keycodes.h"
#include "shell/keyqueue.h"
#include "shell/shell.h"
#include "shell/web/keymap.h"
#include "shell/web/web.h"

namespace {

constexpr int WHEELNOTCH = 120;  // wheel counts for one notch

bool inputopen;
bool pointerlocked;
bool pagefocused = true, pagevisible = true;
bool held[256];   // keys down as posted to the key arrays

int64_t milliseconds(double timestamp) {
    return std::llround(timestamp > 0 ? timestamp : emscripten_get_now());
}

// Buttons as the game numbers them (0 left, 1 right, 2 middle, 3 the fourth) from the
// page's (0 left, 1 middle, 2 right, 3 back).
int buttonnumber(unsigned short pagebutton) {
    switch (pagebutton) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return -1;
    }
}

void postkey(int code, bool down) {
    if (held[code] == down) return;
    held[code] = down;
    postkeyevent(code, down);
}

// Nothing stays held once the page or the pointer lets go.
void releasebuttons() {
    for (int b = 0; b < 4; b++) postmousebutton(b, false, milliseconds(0));
}

void releaseall() {
    releasebuttons();
    for (int code = 0; code < 256; code++) postkey(code, false);
    clearkeymodifiers();
}

void updateactive() {
    const int active = inputopen && pagefocused && pagevisible;
    if (appactive == active) return;
    appactive = active;
    webplaysound(active != 0);
    if (!active) {
        releaseall();
        emscripten_exit_pointerlock();
    }
}

// The characters that control keys type; the page's key names carry only printable ones.
int typedcharacter(int code, const EmscriptenKeyboardEvent& e) {
    switch (code) {
    case 0x01: return 27;
    case 0x0E: return 8;
    case 0x0F: return 9;
    case 0x1C:
    case 0x9C: return 13;
    default: break;
    }
    const auto* k = reinterpret_cast<const unsigned char*>(e.key);
    if (k[0] >= 0x20 && k[0] < 0x80 && k[1] == 0) return k[0];
    // Latin-1 from its two UTF-8 bytes.
    if ((k[0] == 0xC2 || k[0] == 0xC3) && (k[1] & 0xC0) == 0x80 && k[2] == 0)
        return ((k[0] & 0x03) << 6) | (k[1] & 0x3F);
    return 0;
}

bool isfunctionkey(int code) {
    return (code >= KEY_F1 && code <= KEY_F10) || code == KEY_F11 || code == KEY_F12;
}

EM_BOOL keyevent(int type, const EmscriptenKeyboardEvent* e, void*) {
    const int code = keycodefromname(e->code);
    if (code == 0 || !inputopen) return EM_FALSE;
    const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    if (code == KEY_ESC) {
        if (down) emscripten_exit_pointerlock();
        return EM_FALSE;
    }
    if (code == KEY_F11) {  // the canvas alone goes full screen, not the browser's window
        if (down && !e->repeat) emscripten_request_fullscreen("#canvas", EM_FALSE);
        return EM_TRUE;
    }
    // In the background the game gets no new presses; releases still come.
    if (down && !appactive) return EM_FALSE;
    if (down) {
        queuekeydown(code);
        if (const int c = typedcharacter(code, *e)) queuekeychar(c);
    } else {
        queuekeyup(code);
    }
    if (!e->repeat) postkey(code, down);
    // The browser keeps its own shortcuts (function keys, and keys with Ctrl, Alt or the
    // Windows key held); the game's keys do not scroll the page.
    const bool browserkey = isfunctionkey(code) || ((e->ctrlKey || e->altKey || e->metaKey) && code != 0x1D &&
                                                    code != 0x9D && code != 0x38 && code != 0xB8);
    return browserkey ? EM_FALSE : EM_TRUE;
}

EM_BOOL mousebutton(int type, const EmscriptenMouseEvent* e, void*) {
    const int button = buttonnumber(e->button);
    if (button < 0 || !inputopen) return EM_FALSE;
    const bool down = type == EMSCRIPTEN_EVENT_MOUSEDOWN;
    if (down && !pointerlocked) {
        // The first click takes the pointer (and the full screen asked for with /full);
        // it fires nothing.
        if (fullscreenflag) emscripten_request_fullscreen("#canvas", EM_FALSE);
        emscripten_request_pointerlock("#canvas", EM_FALSE);
        return EM_TRUE;
    }
    if (appactive || !down) postmousebutton(button, down, milliseconds(e->timestamp));
    return EM_TRUE;
}

EM_BOOL mousemove(int, const EmscriptenMouseEvent* e, void*) {
    if (!inputopen || !appactive || !pointerlocked) return EM_FALSE;
    const int64_t ms = milliseconds(e->timestamp);
    if (e->movementX) postmouseevent(MOUSE_X, static_cast<int>(e->movementX), ms);
    if (e->movementY) postmouseevent(MOUSE_Y, static_cast<int>(e->movementY), ms);
    return EM_TRUE;
}

// A notch away from the player is a positive step, as on the desktop.
EM_BOOL wheel(int, const EmscriptenWheelEvent* e, void*) {
    if (!inputopen || !appactive || !pointerlocked || e->deltaY == 0) return EM_FALSE;
    postmouseevent(MOUSE_WHEEL, e->deltaY < 0 ? WHEELNOTCH : -WHEELNOTCH, milliseconds(e->mouse.timestamp));
    return EM_TRUE;
}

EM_BOOL pointerlockchange(int, const EmscriptenPointerlockChangeEvent* e, void*) {
    pointerlocked = e->isActive != 0;
    if (!pointerlocked) releasebuttons();
    return EM_FALSE;
}

EM_BOOL focusevent(int type, const EmscriptenFocusEvent*, void*) {
    pagefocused = type == EMSCRIPTEN_EVENT_FOCUS;
    updateactive();
    return EM_FALSE;
}

EM_BOOL visibilityevent(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    pagevisible = e->hidden == 0;
    updateactive();
    return EM_FALSE;
}

// The right button steers, so the canvas shows no context menu.
EM_JS(void, blockcontextmenu, (), {
    document.getElementById('canvas').addEventListener('contextmenu', (e) => e.preventDefault());
});

void listen() {
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(window, nullptr, EM_TRUE, keyevent);
    emscripten_set_keyup_callback(window, nullptr, EM_TRUE, keyevent);
    emscripten_set_mousedown_callback("#canvas", nullptr, EM_TRUE, mousebutton);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, mousebutton);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, mousemove);
    emscripten_set_wheel_callback("#canvas", nullptr, EM_TRUE, wheel);
    emscripten_set_pointerlockchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, pointerlockchange);
    emscripten_set_focus_callback(window, nullptr, EM_TRUE, focusevent);
    emscripten_set_blur_callback(window, nullptr, EM_TRUE, focusevent);
    emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, visibilityevent);
    blockcontextmenu();
}

}  // namespace

int webopeninput() {
    static bool listening;
    if (!listening) listen();
    listening = true;
    inputopen = true;
    std::memset(held, 0, sizeof held);
    EmscriptenVisibilityChangeEvent visibility;
    if (emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS) pagevisible = !visibility.hidden;
    pagefocused = EM_ASM_INT({ return document.hasFocus() ? 1 : 0; }) != 0;
    appactive = pagefocused && pagevisible;
    webplaysound(appactive != 0);
    return 1;
}

void webcloseinput() {
    releaseall();
    emscripten_exit_pointerlock();
    inputopen = false;
}

void webpumpevents() {
    publishkeyqueue();
}

// The browser delivers events between animation frames; nothing here blocks.
void webwaitevents() {}
