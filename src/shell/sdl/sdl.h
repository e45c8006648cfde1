// The Linux desktop backend on SDL2: a window or full screen, keyboard and mouse, and one
// audio device.
#pragma once

#include <string>

#include "shell/options.h"
#include "shell/platform.h"

// Reaches the display and prepares the backend for the options: --record writes the live
// input as a script. Null, with the reason in error, when there is no display to reach or
// an option needs the headless backend.
const ShellBackend* sdlbackend(const ShellOptions& options, std::string* error);
