// The start-up's pieces that tools and tests use on their own.
#pragma once

// The display settings before any option: 800 x 600, 32 bits, in a window, and the title.
void defaultsettings();

// Reads the command line's options into the display settings. The arguments are read from
// the last to the first, so where two conflict the one further left wins; each argument's
// first character (a slash, a dash or anything else) is skipped. "win" and "full" (any case)
// choose a window or full screen; digit runs give the width, the height, and a third run
// chooses full screen: /640x480, /1024x768x32.
void parseoptions(int argc, char** argv);

// The number of processors the game may use (usableprocessors), at least 1.
int processorcount();

// Waits until the cache pictures that the last start-up generated are written (a thread
// writes them while the game runs). Start-up and shutdown call it, and process exit.
void finishcachepictures();
// True once the pictures of the last start-up, if it generated any, are all written: a
// host that keeps files elsewhere (the browser's database) can then store them.
bool cachepictureswritten();
