// Screenshots, the same for every backend: the frame as the game drew it, written as an
// opaque PNG file. The frames that --shot asks for are saved as they are shown (the frame
// service does it after the backend has presented the frame), a screenshot the user asks
// for takes the next free numbered name, and an output the run asked for that cannot be
// written fails the run.
#pragma once

#include <string>
#include <vector>

#include "shell/options.h"

// Writes the frame that the backend hands out to lockframe, in the game's format
// (`screenbits`: 32-bit pixels, or 8-bit indices into `paletteentries`), as an 8-bit RGBA
// PNG whose alpha is 255 (the top byte of a frame pixel is never shown). False when the
// frame cannot be locked or the file cannot be written whole.
bool writeframe(const char* path);

// The frames to save as they are shown, each by its number (0 is the first frame).
void requestshots(const std::vector<ShotRequest>& shots);
// The frame numbered shellframe has just been shown: saves the shots asked for it.
void takeshots();
// The display closes: each shot whose frame never came is a failure of the run.
void reportmissedshots();

// The frame last shown, as the first of "skorrel0000.png" to "skorrel9999.png" in the
// working directory that does not exist yet. A file that cannot be written is reported on
// the error output; it does not fail the run.
void savescreenshot();

// A failure of what the run was asked to do (a shot or a sound file that cannot be
// written, a frame that cannot be made): the message goes to the error output after
// "skorrel: ", and the run ends with exit code 1.
void failoutput(const std::string& message);
// The failures since the run started (shellrun starts the count again).
int outputfailures();
void resetoutputfailures();
