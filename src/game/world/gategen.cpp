// The two gate pictures, in polar layout: row = angle, column = 4 x distance from the axis.
// Alpha is the gate's solidity (0 is a hole) and doubles as the height field of the relief.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/numbers.h"
#include "game/random.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr int RINGSTART = 641;  // the outer ring: 160..256 units from the axis

// The gate being made, and the shading stage's target, for the row jobs.
int gatebeing;
uint32_t (*shadetarget)[MAPSIZE];

// The ring's wave of solidity, by column (only the ring's columns are filled).
int32_t ringsolidity[MAPSIZE];

int32_t ringalpha(int y, int x) {
    const int dy = (y & 63) - 32;
    if ((x - 768) * (x - 768) + 6 * dy * dy < 400) return 0;  // sixteen holes round the ring
    return ringsolidity[x];
}

int32_t stripesalpha(double v) {
    return std::max(0, nearest(-128.0 * std::cos(v * 2.0 * PI / 256.0)));
}

int32_t blocksalpha(double u, double v) {
    if ((v - 256.0) * (v - 256.0) + u * u / 8.0 < 8192.0 || u * u + v * v < 4096.0) return 0;
    // Blocks 90 wide and 64 high, every other row of blocks shifted by 45.
    const double n = std::floor(v / 64.0);
    const double dv = v - (n + 0.5) * 64.0;
    const double shifted = u + 45.0 * (static_cast<int64_t>(n) & 1);
    const double du = shifted - (std::floor(shifted / 90.0) + 0.5) * 90.0;
    return nearest(std::max(1.0, 255.0 - (du * du + dv * dv) / 4.0));
}

// Stage 1 without the colours: every pixel's alpha, from the warped polar position.
void patternrow(int y) {
    uint32_t* row = gatetexture[gatebeing][y];
    const double angle = y * 2.0 * PI / 1024.0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    for (int x = 0; x < RINGSTART; x++) {
        const double px = x * ca, py = x * sa;
        double u = px + 24.0 * noise2d(0.012 * px, 0.015 * py);
        double v = py + 24.0 * noise2d(0.013 * py, 0.014 * px);
        u += 12.0 * noise2d(0.026 * px, 0.029 * py);
        v += 12.0 * noise2d(0.027 * py, 0.028 * px);
        u += 6.0 * noise2d(0.056 * px, 0.059 * py);
        v += 6.0 * noise2d(0.057 * py, 0.058 * px);
        const int32_t a = gatebeing == 0 ? stripesalpha(v) : blocksalpha(u, v);
        row[x] = static_cast<uint32_t>(a) << 24;
    }
    for (int x = RINGSTART; x < MAPSIZE; x++) row[x] = static_cast<uint32_t>(ringalpha(y, x)) << 24;
}

// Stage 1's colours, in pixel order, because they draw from the random sequence.
void colourgate(int g) {
    uint32_t previous = 0;
    for (int y = 0; y < MAPSIZE; y++) {
        uint32_t* row = gatetexture[g][y];
        for (int x = 0; x < MAPSIZE; x++) {
            const int32_t a = static_cast<int32_t>(row[x] >> 24);
            uint32_t colour;
            if (x >= RINGSTART) {
                colour = (rand30() & 0x070707) + 0x504030;
            } else if (g == 0) {
                colour = (rand30() & 0x070707) + 0x505050;
            } else if (a == 0) {
                colour = previous;  // a hole of the blocks draws nothing
            } else {
                const int32_t k = -nearest(-0.01 * (255 - a));  // brighter toward the edges
                colour = (rand30() & 0x3F3F3F) + k * 0x101010;
            }
            row[x] |= colour;
            previous = colour;
        }
    }
}

int32_t solidity(uint32_t pixel) {
    return static_cast<int32_t>(pixel >> 24);
}

// Stage 2: light each pixel by the slope of the alpha height field.
void shaderow(int y) {
    const uint32_t (*gate)[MAPSIZE] = gatetexture[gatebeing];
    const uint32_t* up = gate[(y - 1) & (MAPSIZE - 1)];
    const uint32_t* row = gate[y];
    const uint32_t* down = gate[(y + 1) & (MAPSIZE - 1)];
    uint32_t* out = shadetarget[y];
    const double angle = y * 2.0 * PI / 1024.0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    // On the axis the tangential slope has no meaning: black.
    out[0] = row[0] & 0xFF000000;
    for (int x = 1; x < MAPSIZE; x++) {
        const int32_t gy = solidity(down[x]) - solidity(up[x]);
        const int32_t gx = solidity(row[(x + 1) & (MAPSIZE - 1)]) - solidity(row[x - 1]);
        const double radial = gx / 2.0;
        const double tangential = gy * 512.0 / (2.0 * PI * x);
        out[x] = reliefshade(row[x], static_cast<float>(ca * radial - sa * tangential),
                             static_cast<float>(sa * radial + ca * tangential), 2.0f);
    }
}

}  // namespace

void patterngate(int g) {
    for (int x = RINGSTART; x < MAPSIZE; x++) ringsolidity[x] = nearest(64.0 * std::sin(x * 2.0 * PI / 128.0) + 128.0);
    gatebeing = g;
    parallelrun(patternrow, 0, MAPSIZE, cpucount);
    colourgate(g);
}

void shadegate(int g, uint32_t (*target)[MAPSIZE]) {
    gatebeing = g;
    shadetarget = target;
    parallelrun(shaderow, 0, MAPSIZE, cpucount);
}

void generategate(int g) {
    patterngate(g);
    shadegate(g, ducttexture);
    softenpicture(ducttexture, gatetexture[g]);
}
