// The Linux desktop backend on SDL2: a window or full screen, keyboard and mouse, and one
// audio device. Include only from the process entry.
#pragma once

#include "shell/platform.h"

extern const ShellBackend sdlbackend;
