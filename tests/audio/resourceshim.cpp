// Stand-in for the resource layer while it is not in this tree: plain disk files only.
#include <algorithm>
#include <cstdio>

#include "audio/resourceio.h"

namespace {
// The one open file, null at start because objects at namespace scope begin zeroed. The next read
// begins at position, not at the stream's own offset.
FILE* file;
long length, position;
}  // namespace

FILE* openresource(const char* name) {
    closeresource();
    file = std::fopen(name, "rb");
    if (!file) return nullptr;
    std::fseek(file, 0, SEEK_END);
    length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    position = 0;
    return file;
}
int readresource(void* buffer, int count) {
    if (!file || count < 1) return 0;
    long n = std::min<long>(count, length - position);
    // Seeking here lets seekresource move by changing position alone. At the end n is 0, so
    // nothing is read and 0 is returned.
    std::fseek(file, position, SEEK_SET);
    n = long(std::fread(buffer, 1, size_t(n), file));
    position += n;
    return int(n);
}
int resourcelength() { return file ? int(length) : 0; }
int seekresource(int offset, int whence) {
    if (!file) return -1;
    long base = whence == 1 ? position : whence == 2 ? length : 0;
    position = std::clamp<long>(base + offset, 0, length);
    return int(position);
}
int resourceateof() { return file ? position >= length : -1; }
void closeresource() {
    if (file) std::fclose(file);
    file = nullptr;
}
int namehash(const char* name) {
    unsigned h = 0;
    for (; *name; name++) {
        unsigned c = uint8_t(*name);
        if (c >= 'a' && c <= 'z') c -= 32;
        if (c == '/') c = '\\';
        // Unsigned wraparound is wanted here, since the low 8 bits are what is kept: "ab" gives 65
        // for A, then 66 - 195 = -129, which is 127.
        h = (c - 3 * h) & 255;
    }
    return int(h);
}
