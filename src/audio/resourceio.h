// The one-open-file interface the sound decoders read through.
#pragma once

#if __has_include("resource/resource.h")
#include "resource/resource.h"
#else
#include <cstdint>
#include <cstdio>
FILE* openresource(const char* name);
int readresource(void* buffer, int count);
int resourcelength();
int seekresource(int offset, int whence);
int resourceateof();
void closeresource();
int namehash(const char* name);
#endif
