// The headless backend: no window and no sound card. The frame is a block of memory, input
// comes from a script, the sound device is virtual (its play cursor follows elapsedtime,
// so with a virtual clock a run is deterministic), and the sound can be written to a WAV
// file.
#pragma once

#include <string>
#include <vector>

#include "shell/options.h"
#include "shell/platform.h"

// One line of an input script: "<frame> key <code> down|up", "<frame> mouse <dx> <dy>",
// "<frame> button <n> down|up" or "<frame> quit". Events take effect before the poll of
// the frame they name.
struct ScriptEvent {
    enum Kind { KEY, MOUSE, BUTTON, QUIT } kind;
    int frame;
    int code;    // key code 0..255 or button 0..3
    int down;    // 1 down, 0 up
    int dx, dy;  // mouse motion in counts
};

// Parses one script line. Returns 1 for an event, 0 for a blank or comment line, -1 for a
// line it cannot read (reason says why).
int parsescriptline(const char* line, ScriptEvent* event, std::string* reason);

// Reads a whole script; on failure error names the file and the line number.
bool loadscript(const std::string& path, std::vector<ScriptEvent>* events, std::string* error);

// Prepares the backend from the options (reads the script). Null, with a message in error,
// when an option cannot be used headless or the script is bad.
const ShellBackend* headlessbackend(const ShellOptions& options, std::string* error);

