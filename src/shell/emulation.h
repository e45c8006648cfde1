// The frame in memory that a backend keeps when its display does not take the game's
// pixels: screenwidth x screenheight pixels in the game's format (screenbits), lines
// following each other without gaps. The backend converts it when it shows the frame.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of one line, and of the whole buffer: the pixel count rounded up to a multiple of
// 8, and 16 spare bytes for the conversions that read a little ahead.
int emulationpitchfor(int width);
size_t emulationbytes(int width, int height);

// The window changed size: moves the lines of buffer (oldwidth x oldheight) to the new
// width and reallocates it for width x height, keeping the top-left content that fits and
// zeroing what is new. Returns the new buffer, or null when there is no memory for it;
// buffer is then still allocated, with its content undefined.
uint8_t* resizeemulation(uint8_t* buffer, int oldwidth, int oldheight, int width, int height);

// The window changed size: screenwidth and screenheight take the new size and the frame in
// memory (buffer, with its line pitch) follows it through resizeemulation. Without memory
// for the new size the frame keeps the old size, in a fresh zeroed buffer. False when not
// even that could be had; buffer is then null. A backend without a frame in memory (a null
// buffer) only takes the new size.
bool resizeemulationframe(uint8_t*& buffer, int& pitch, int width, int height);
