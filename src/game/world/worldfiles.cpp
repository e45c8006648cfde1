// The generated maps written as their cache pictures, so that a later start can load them.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "game/world/worldgen.h"
#include "picture/picture.h"
#include "picture/pngwrite.h"
#include "resource/resource.h"
#include "shell/shell.h"

namespace {

// Starts a cache picture, creating its folder first when it is missing.
int begincachepicture(const char* path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    return pngwritebegin(path, MAPSIZE, MAPSIZE);
}

}  // namespace

void gatepicturename(int g, char* name, int size) {
    std::snprintf(name, static_cast<size_t>(size), "gate%02d.png", g);
}

std::string cachepicturepath(const char* name) {
    if (!*cachedirectory) return name;
    return std::string(cachedirectory) + "/" + name;
}

int writegatepicture(int g, const char* path) {
    if (!begincachepicture(path)) return 0;
    for (int row = 0; row < MAPSIZE; row++) {
        for (int column = 0; column < MAPSIZE; column++) pngwritepixel(gatetexture[g][row][column]);
    }
    return pngwritecomplete();
}

int writeductpicture(const char* path) {
    if (!begincachepicture(path)) return 0;
    for (int row = 0; row < MAPSIZE; row++) {
        for (int column = 0; column < MAPSIZE; column++) pngwritepixel(ductcachepixel(row, column));
    }
    return pngwritecomplete();
}

int loadcachepicture(const char* name, uint32_t (*map)[MAPSIZE]) {
    if (!openresource(name)) return 0;
    // The file is read whole, with one allocation of its exact size, and closed before it
    // is decoded.
    const int length = resourcelength();
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    const bool read = data && readresource(data.get(), length) == length;
    closeresource();
    if (!read) return 0;
    int width = 0, height = 0;
    picturesize(data.get(), length, &width, &height);
    if (width != MAPSIZE || height != MAPSIZE) return 0;
    return decodepicture(data.get(), length, map, MAPSIZE * 4, MAPSIZE, MAPSIZE, 0, 0) >= 0;
}
