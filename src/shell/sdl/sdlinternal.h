// What the SDL backend's files share: the window, the user messages and the entry points
// of each device, collected into the backend table by backend.cpp.
#pragma once

#include <SDL.h>

#include <string>

#include "shell/depthorder.h"
#include "shell/platform.h"

extern SDL_Window* sdlwindow;

// A message box on the window (or on its own), caption "ERROR" unless another is given;
// printed on the error output when no box can be shown.
void showerror(const char* text, const char* caption = "ERROR");

// Display (display.cpp).
int sdlopendisplay();
void sdlclosedisplay();
int sdllockframe(FrameTarget* frame);
void sdlunlockframe();
void sdlshowframe();
void sdlresizeframe(int width, int height);  // the window's client area changed size
void sdlrepaint();                           // the window needs its last frame again

// Full-screen modes (modes.cpp). The depth of a mode's format: 8 for palette formats, 32
// for four bytes a pixel, 24 for three, 15 or 16 for two.
int modedepth(Uint32 format);
// The text shown when no full-screen depth works: every size among modes[0..count-1] of
// depth bits on a line of its own after a slash, or "None! Try a different bit depth.".
std::string validmodesmessage(int bits, const SDL_DisplayMode* modes, int count);

// Sound (audio.cpp).
int sdlopensound();
void sdlclosesound();
SoundRing* sdlcreatering(int rate, int channels, int bytespersample);
void sdldestroyring(SoundRing* ring);

// Input and messages (events.cpp).
int sdlopeninput();
void sdlcloseinput();
void sdlpumpevents();
void sdlwaitevents();
// --record: the live input goes to this file as a script (nothing with an empty path);
// false, with the reason in error, when the file cannot be created.
bool startrecording(const std::string& path, std::string* error);
