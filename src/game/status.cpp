// The status text over the frame: the median frame time of the last 128 frames with its
// rate, the rendering mode, the health and the gate progress.
#include <algorithm>
#include <numbers>

#include "game/frame.h"
#include "game/numbers.h"
#include "game/render/render.h"
#include "game/state.h"
#include "game/text/text.h"

namespace {

constexpr int FRAMETIMES = 128;           // the statistic's window, a power of two
constexpr double TIMEUNITS = 100000;      // frame times are kept in 10 microsecond units
constexpr int TEXTCOLOUR = 0xFFFFFF;
constexpr int FIXEDLINE = 8;              // the fixed font's line height
constexpr float CELLWIDTH = 16, CELLHEIGHT = 24;  // the outline font's cell
constexpr int HEALTHWIDTH = 192;          // "Health: 100%" at that cell, for centring
constexpr int GATEWIDTH = 180;            // "Gate: 0.00" likewise
constexpr double GATEUNIT = 1024 * std::numbers::pi;  // the distance the gate count counts as one

}  // namespace

double gateprogress() {
    return (objects[0].pos.z + camerapos.z) / GATEUNIT;
}

int32_t recordframetime(double dt) {
    frametimes[framecount & (FRAMETIMES - 1)] = nearest(dt * TIMEUNITS);
    framecount++;
    const int n = std::min(framecount, FRAMETIMES);
    // One insertion pass keeps the order: only the newest value is out of place.
    for (int i = 1; i < n; i++) {
        const int32_t index = frameorder[i];
        int j = i;
        for (; j > 0 && frametimes[frameorder[j - 1]] > frametimes[index]; j--) frameorder[j] = frameorder[j - 1];
        frameorder[j] = index;
    }
    return (frametimes[frameorder[n >> 1]] + frametimes[frameorder[(n - 1) >> 1]]) >> 1;
}

void printstatus(int32_t median) {
    printfixed(0, 0, TEXTCOLOUR, 0, "%d.%02dms %.2ffps", median / 100, median % 100, TIMEUNITS / median);
    if (const char* name = rendermodename(rendermode)) printfixed(0, FIXEDLINE, TEXTCOLOUR, 0, "%s", name);
    const int width = frametarget.width, height = frametarget.height;
    printscaled(float((width - HEALTHWIDTH) >> 1), float(height - CELLHEIGHT), CELLWIDTH, CELLHEIGHT, TEXTCOLOUR,
                "Health: %.f%%", health);
    printscaled(float((width - GATEWIDTH) >> 1), 0, CELLWIDTH, CELLHEIGHT, TEXTCOLOUR, "Gate: %.2f", gateprogress());
}
