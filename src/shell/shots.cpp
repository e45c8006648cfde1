// Screenshots: the frame that the backend hands out, written through the PNG writer one
// pixel at a time, so no copy of the frame is made. The frame is read only inside its
// width x height at the pitch the backend gave.
#include "shell/shots.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "picture/pngwrite.h"
#include "shell/convert.h"
#include "shell/platform.h"
#include "shell/shell.h"

namespace {

constexpr int TAKEN = -1;  // the frame number of a shot already written
constexpr int SCREENSHOTNAMES = 10000;

std::vector<ShotRequest> pendingshots;
int failures;

// Pixel x of a frame line as 0x00RRGGBB (its top byte as the game left it).
uint32_t framepixel(const uint8_t* line, int x) {
    if (screenbits == 8) {
        const PaletteEntry& e = paletteentries[line[x]];
        return static_cast<uint32_t>(e.red) << 16 | static_cast<uint32_t>(e.green) << 8 | e.blue;
    }
    uint32_t pixel;
    std::memcpy(&pixel, line + 4 * x, 4);
    return pixel;
}

// The first numbered name that no file has yet; false when all are taken.
bool freescreenshotname(char* name, size_t size) {
    for (int n = 0; n < SCREENSHOTNAMES; n++) {
        std::snprintf(name, size, "skorrel%04d.png", n);
        FILE* existing = std::fopen(name, "rb");
        if (!existing) return true;
        std::fclose(existing);
    }
    return false;
}

}  // namespace

bool writeframe(const char* path) {
    void* base;
    int pitch, width, height;
    if (lockframe(&base, &pitch, &width, &height) != 1) return false;
    const bool open = pngwritebegin(path, width, height) != 0;
    for (int y = 0; open && y < height; y++) {
        const uint8_t* line = static_cast<const uint8_t*>(base) + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; x++) pngwritepixel(0xFF000000u | framepixel(line, x));
    }
    unlockframe();
    return open && pngwritecomplete();
}

void requestshots(const std::vector<ShotRequest>& shots) {
    pendingshots = shots;
}

void takeshots() {
    for (ShotRequest& shot : pendingshots) {
        if (shot.frame != shellframe) continue;
        if (!writeframe(shot.path.c_str())) failoutput("cannot write the shot '" + shot.path + "'");
        shot.frame = TAKEN;
    }
}

void reportmissedshots() {
    for (const ShotRequest& shot : pendingshots)
        if (shot.frame != TAKEN)
            failoutput("frame " + std::to_string(shot.frame) + " was never shown; no shot '" + shot.path + "'");
    pendingshots.clear();
}

void savescreenshot() {
    char name[32];
    if (!freescreenshotname(name, sizeof name)) return;
    if (!writeframe(name)) std::fprintf(stderr, "skorrel: cannot write the screenshot '%s'\n", name);
}

void failoutput(const std::string& message) {
    std::fprintf(stderr, "skorrel: %s\n", message.c_str());
    failures++;
}

int outputfailures() {
    return failures;
}

void resetoutputfailures() {
    failures = 0;
}
