// The generated maps written as their cache pictures, so that a later start can load them.
#include <cstdio>

#include "game/worldgen.h"
#include "picture/pngwrite.h"

void gatepicturename(int g, char* name, int size) {
    std::snprintf(name, static_cast<size_t>(size), "gate%02d.png", g);
}

int writegatepicture(int g, const char* path) {
    if (!pngwritebegin(path, MAPSIZE, MAPSIZE)) return 0;
    for (int row = 0; row < MAPSIZE; row++) {
        for (int column = 0; column < MAPSIZE; column++) pngwritepixel(gatetexture[g][row][column]);
    }
    return 1;
}

int writeductpicture(const char* path) {
    if (!pngwritebegin(path, MAPSIZE, MAPSIZE)) return 0;
    for (int row = 0; row < MAPSIZE; row++) {
        for (int column = 0; column < MAPSIZE; column++) pngwritepixel(ductcachepixel(row, column));
    }
    return 1;
}
