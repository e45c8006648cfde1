// The resource layer: every asset (pictures, voxel models, sounds) is looked up by name
// as a plain file on disk, as a member of a mounted archive (ZIP, stored or deflated, or
// the flat "Quenbrathian" archive), or as a file in a search directory, and is then read
// as one flat byte range with a length, a position, seek and an end-of-file test.
//
// Exactly one resource is open at a time, and all of this runs on the main thread:
// close the open resource before opening the next one. A deflated ZIP member is
// decompressed on the fly and looks to the caller exactly like a stored file of its
// uncompressed length.
#pragma once

#include <cstdint>
#include <cstdio>

#include "resource/refusal.h"

// The 8-bit name hash shared by the archive directory, the model cache and the sound
// cache: 'a'..'z' count as upper case, '/' counts as '\', h = (c - 3h) mod 256.
int namehash(const char* name);

// Folds one name byte the way namehash and the name compare see it.
constexpr char foldnamechar(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    return c == '/' ? '\\' : c;
}

// Adds an archive to the lookup: a ZIP or a flat archive adds its members, any other
// readable file adds nothing. A path that cannot be opened as a file is remembered as a
// search directory instead. Returns 0 when the file was opened (whatever it held), -1
// when it could not be opened or memory ran out.
int mountarchive(const char* path);

// Opens a resource: as a file on disk, then as an archive member (the member mounted
// last wins; names compare with the namehash folding), then as a file in a search
// directory (the one added last first). A name that begins with '|' is looked up in the
// archives only, without the '|'. Returns the open stream, used by callers only as a
// success flag, or null (no resource open).
std::FILE* openresource(const char* name);

// Reads up to count bytes at the current position. Returns the number of bytes the
// position advanced, 0 when nothing is open or count < 1, and -1 when the data are
// damaged or end before the resource's length (the position then stays where it was).
int readresource(void* buffer, int count);

// The open resource's length in bytes, 0 when nothing is open.
int resourcelength();

// Moves the position: whence 1 = relative to the position, 2 = relative to the length,
// anything else = absolute. The result is clamped to [0, length], becomes the position
// and is returned; -1 when nothing is open. Nothing is read by a seek.
int seekresource(int offset, int whence);

// 1 when the position has reached the length, 0 before that, -1 when nothing is open.
int resourceateof();

// Closes the open resource, if any.
void closeresource();

// Why the last mountarchive, openresource, readresource, seekresource, resourceateof or
// inflatechunks refused, as a short static text; "" when it did not (see refusal.h).
const char* resourceerror();

// Forgets every mounted archive and search directory and frees the directory. Nothing
// in the game needs it; tools and tests use it to start from a clean lookup.
void unmountall();

// Visits every archive member in the order the members were added (names as stored).
void listresources(void (*visit)(const char* name, void* context), void* context);

// The open resource. Read-only outside the resource layer.
struct ResourceFile {
    std::FILE* stream;       // null when no resource is open
    int method;              // 0: bytes as they stand; 8: deflated ZIP member
    int32_t datastart;       // offset in the stream of the first data byte
    int32_t compressedsize;  // deflated member: compressed size from the local header
    int32_t compressedread;  // deflated member: compressed bytes read from the stream so far
    int32_t length;          // length of the resource (uncompressed length when deflated)
    int32_t position;        // current read position, 0 <= position <= length
    int32_t streamposition;  // method 0: stream position relative to datastart, -1 = unknown
};
extern ResourceFile resourcefile;

// The layer's refusal record, shared with the deflate decoder; read it with resourceerror().
extern Refusal resourcerefusal;
