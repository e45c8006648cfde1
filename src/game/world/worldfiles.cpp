// The generated maps written as their cache pictures, so that a later start can load them.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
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

// A picture is written under a temporary name beside its own and renamed over it once
// complete: a run stopped part-way, a full disk, or two runs writing at once never leave a
// partial picture under the name that a start-up loads. The temporary name carries the
// time, so that two writers do not share one.
template <typename Pixel>
int writecachepicture(const char* path, Pixel pixel) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string temporary = std::string(path) + "." + std::to_string(stamp) + ".tmp";
    if (!begincachepicture(temporary.c_str())) return 0;
    for (int row = 0; row < MAPSIZE; row++) {
        for (int column = 0; column < MAPSIZE; column++) pngwritepixel(pixel(row, column));
    }
    if (!pngwritecomplete() || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return 0;
    }
    return 1;
}

int writegatepicture(int g, const char* path) {
    return writecachepicture(path, [g](int row, int column) { return gatetexture[g][row][column]; });
}

int writeductpicture(const char* path) {
    return writecachepicture(path, ductcachepixel);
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
