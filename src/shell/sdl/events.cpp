// Input and messages on SDL. Key events become the set-1 codes of the key arrays; the
// mouse is captured in relative mode while the application is active, and its reports go
// to the smoothing with SDL's millisecond timestamps. Losing the focus or being minimised
// makes the application inactive: the mouse is released and the main loop sleeps in
// sdlwaitevents until something happens.
#include <cstdio>

#include "shell/keycodes.h"
#include "shell/keyqueue.h"
#include "shell/sdl/keymap.h"
#include "shell/sdl/sdlinternal.h"
#include "shell/shell.h"
#include "shell/shots.h"

namespace {

constexpr int WHEELNOTCH = 120;  // wheel counts for one notch

bool inputopen;
FILE* recordfile;  // --record: the live input as a script

// One script line for the frame whose polls will see the event.
template <typename... Args>
void record(const char* format, Args... args) {
    if (!recordfile) return;
    std::fprintf(recordfile, "%d ", shellframe);
    std::fprintf(recordfile, format, args...);
    std::fputc('\n', recordfile);
}

// Buttons as the game numbers them: 0 left, 1 right, 2 middle, 3 the fourth.
int buttonnumber(Uint8 sdlbutton) {
    switch (sdlbutton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
    }
}

void postbutton(int button, bool down, Uint32 timestamp) {
    if (postmousebutton(button, down, timestamp)) record("button %d %s", button, down ? "down" : "up");
}

void capturemouse(bool capture) {
    if (!inputopen) return;
    SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
    if (!capture)
        for (int b = 0; b < 4; b++) postbutton(b, false, SDL_GetTicks());
}

void setactive(int active) {
    if (appactive == active) return;
    appactive = active;
    clearkeymodifiers();
    capturemouse(active != 0);
}

void windowevent(const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        sdlresizeframe(e.data1, e.data2);
        if (!appactive) sdlrepaint();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_FOCUS_LOST: setactive(0); break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_FOCUS_GAINED: setactive(1); break;
    case SDL_WINDOWEVENT_EXPOSED: sdlrepaint(); break;
    default: break;
    }
}

// The characters that control keys type; SDL's text events carry only printable ones.
int controlcharacter(int code) {
    switch (code) {
    case KEY_ESC: return 27;
    case KEY_BACKSPACE: return 8;
    case KEY_TAB: return 9;
    case KEY_ENTER:
    case KEY_PADENTER: return 13;
    default: return 0;
    }
}

// A typed character for the key queue: ASCII or Latin-1, from its UTF-8 text.
void textevent(const SDL_TextInputEvent& e) {
    const auto* t = reinterpret_cast<const unsigned char*>(e.text);
    if (t[0] < 0x80)
        queuekeychar(t[0]);
    else if ((t[0] == 0xC2 || t[0] == 0xC3) && (t[1] & 0xC0) == 0x80)
        queuekeychar(((t[0] & 0x03) << 6) | (t[1] & 0x3F));
}

void keyevent(const SDL_KeyboardEvent& e) {
    const int code = keycodefromscancode(e.keysym.scancode);
    if (code == 0) return;
    const bool down = e.type == SDL_KEYDOWN;
    if (down && code == KEY_F12 && !e.repeat) savescreenshot();
    // In the background the game gets no new presses; releases still come, so that no key
    // stays down.
    if (down && !appactive) return;
    // The key queue takes repeats, as typing does; the key arrays do not.
    if (down) {
        queuekeydown(code);
        if (const int c = controlcharacter(code)) queuekeychar(c);
    } else {
        queuekeyup(code);
    }
    if (e.repeat) return;
    postkeyevent(code, down);
    record("key 0x%02X %s", code, down ? "down" : "up");
}

void handleevent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        record("quit");
        requestquit();
        break;
    case SDL_WINDOWEVENT: windowevent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: keyevent(e.key); break;
    case SDL_TEXTINPUT: textevent(e.text); break;
    case SDL_MOUSEMOTION:
        if (!appactive || e.motion.which == SDL_TOUCH_MOUSEID) break;
        if (e.motion.xrel) postmouseevent(MOUSE_X, e.motion.xrel, e.motion.timestamp);
        if (e.motion.yrel) postmouseevent(MOUSE_Y, e.motion.yrel, e.motion.timestamp);
        if (e.motion.xrel || e.motion.yrel) record("mouse %d %d", e.motion.xrel, e.motion.yrel);
        break;
    case SDL_MOUSEWHEEL: {
        if (!appactive) break;
        const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches) postmouseevent(MOUSE_WHEEL, notches * WHEELNOTCH, e.wheel.timestamp);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = buttonnumber(e.button.button);
        if (button >= 0 && (appactive || e.type == SDL_MOUSEBUTTONUP))
            postbutton(button, e.type == SDL_MOUSEBUTTONDOWN, e.button.timestamp);
        break;
    }
    default: break;
    }
}

}  // namespace

int sdlopeninput() {
    inputopen = true;
    capturemouse(appactive != 0);
    return 1;
}

void sdlcloseinput() {
    capturemouse(false);
    inputopen = false;
    if (recordfile) std::fclose(recordfile);
    recordfile = nullptr;
}

bool startrecording(const std::string& path, std::string* error) {
    if (path.empty()) return true;
    recordfile = std::fopen(path.c_str(), "w");
    if (recordfile) return true;
    *error = "cannot write the input record '" + path + "'";
    return false;
}

void sdlpumpevents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleevent(e);
    publishkeyqueue();
}

// Sleeps until an event arrives. SDL holds some focus changes back for a moment and only
// hands them over on a later pump, so the sleep ends after a quarter of a second at the
// latest and the main loop pumps again.
void sdlwaitevents() {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 250)) handleevent(e);
}
