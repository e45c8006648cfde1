// The PNG writer: streams a picture to disk one pixel at a time as an 8-bit RGBA PNG with
// stored (uncompressed) deflate blocks, one block per row. No image-sized memory is used.
// Each thread has a writer of its own.
#pragma once

#include <cstdint>

constexpr int PNGMAXWIDTH = 16383;  // a row of 4 x width + 1 bytes must fit one stored block

// Creates the file and writes everything up to the first row. Returns 1 when the file is
// open and ready for pixels; 0 when the size is out of range (width 1..16383, height >= 1)
// or the file cannot be created, and then nothing is written. Any file still open from an
// earlier, unfinished picture is closed first.
int pngwritebegin(const char* path, int width, int height);

// Appends the next pixel (0xAARRGGBB) in row-major order, top row first. After the
// width x height-th pixel the file is finished and closed. Without an open file it does
// nothing.
void pngwritepixel(uint32_t pixel);

// 1 when the picture that the last pngwritebegin started is complete: every pixel came,
// and every write, the seek back to the chunk length and the close succeeded. 0 while
// pixels are still due, after a write error (a full disk) or when no file was created.
int pngwritecomplete();
