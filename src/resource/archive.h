// What the resource layer's two halves share: the archive directory's lookups (archive.cpp),
// through which the open resource (stream.cpp) finds a member or a file in a search
// directory, and the file helpers both read with. Internal to the resource library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "resource/resource.h"

// Records why the call refuses; -1, for `return refuseresource("...")`.
inline int refuseresource(const char* reason) {
    resourcerefusal.refuse(reason);
    return -1;
}

// Opens a file for reading; a directory is no file (some hosts would open it).
std::FILE* openfile(const char* path);

// Whether size bytes could be read into buffer.
bool readexactly(std::FILE* f, void* buffer, size_t size);

// An archive member as its directory entry records it.
struct ArchiveMember {
    const char* archivepath;  // the archive's path, held by the directory until the next mount
    int32_t dataoffset;       // ZIP: offset of the member's local header; flat archive: of its data
    int32_t datasize;         // the member's size; ZIP: as the central directory gives it (0 when
                              // the member was found by walking the local headers)
    bool zipmember;           // a ZIP member, else a flat-archive member
};

// Looks name up among the archive members (names compare with the namehash folding; of
// equal names, the member added last wins). False when none matches or nothing is mounted.
bool findmember(const char* name, ArchiveMember& member);

// Joins name to each search directory, the one added last first, and returns the first
// stream that open gives for such a path; null when none does.
std::FILE* openinsearchdirectories(const char* name, std::FILE* (*open)(const char* path));
