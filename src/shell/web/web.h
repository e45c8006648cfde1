// The browser backend: the frame on the page's <canvas id="canvas">, keyboard, mouse and
// focus from the page's events (emscripten/html5.h), sound through Web Audio. The browser
// owns the main loop: the entry (main.cpp) runs the shell's lifecycle one pass per
// animation frame.
#pragma once

#include <string>

#include "shell/options.h"
#include "shell/platform.h"

// The backend for the page; null, with the reason in error, when an option needs the
// headless backend.
const ShellBackend* webbackend(const ShellOptions& options, std::string* error);

// Display (display.cpp): a frame of screenwidth x screenheight, which the page scales to
// fill its window.
int webopendisplay();
void webclosedisplay();
int weblockframe(FrameTarget* frame);
void webunlockframe();
void webshowframe();

// Sound (audio.cpp): one Web Audio output at the game's stream format, started on the
// first user gesture as browsers require.
int webopensound();
void webclosesound();
SoundRing* webcreatering(int rate, int channels, int bytespersample);
void webdestroyring(SoundRing* ring);
int webplaycursor();  // the play cursor of the playing ring, -1 without one
void webplaysound(bool playing);  // the output stops while the game is inactive

// Input and messages (input.cpp).
int webopeninput();
void webcloseinput();
void webpumpevents();
void webwaitevents();

// The page's own lines: an error shown on the page, and the status under the canvas.
void showpageerror(const char* text);
