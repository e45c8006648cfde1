// The duct's wall: a warped cell pattern of 256 coloured cells whose borders are grey,
// radii from the cells' depth with eight round bumps, lit by the radius relief.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/numbers.h"
#include "game/random.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

int32_t cellrow[DUCTCELLS];
int32_t cellcolumn[DUCTCELLS];
uint32_t cellcolour[DUCTCELLS];

namespace {

constexpr double PI = std::numbers::pi;
constexpr int WRAP = MAPSIZE - 1;

void placecells() {
    for (int j = 0; j < DUCTCELLS; j++) {
        cellcolumn[j] = (rand15() * 1024) >> 15;
        cellrow[j] = (rand15() * 1024) >> 15;
        uint32_t base;
        if ((rand15() & 3) == 0) {
            base = 0x607080;  // bluish
        } else if ((rand15() & 7) == 0) {
            base = 0x608070;  // greenish
        } else if ((rand15() & 15) != 0) {
            base = 0x807060;  // brownish
        } else {
            base = 0x806070;  // purplish
        }
        cellcolour[j] = base + (rand30() & 0x070707);
    }
}

void sortcellrows() {
    for (int gap = 128; gap >= 1; gap /= 2) {
        for (int i = gap; i < DUCTCELLS; i++) {
            const int32_t value = cellrow[i];
            int j = i;
            for (; j >= gap && cellrow[j - gap] > value; j -= gap) cellrow[j] = cellrow[j - gap];
            cellrow[j] = value;
        }
    }
}

// The distance along one wrapping axis (0 to 512): past 512 it is measured the other way
// round.
float wrapped(float d) {
    d = std::fabs(d);
    return d > 512.0f ? 1024.0f - d : d;
}

// Takes cell j into account; false (and nothing changed) once the row distance alone rules
// it out.
bool visitcell(NearestCells* n, int j, float x, float y) {
    const float dy = wrapped(cellrow[j] - y);
    if (8.0 * dy * dy >= n->second) return false;
    const float dx = wrapped(cellcolumn[j] - x);
    const int32_t d = nearest(4.0 * dx * dx + 8.0 * dy * dy);
    if (d < n->best) {
        n->second = n->best;
        n->best = d;
        n->index = j;
    } else if (d < n->second) {
        n->second = d;
    }
    return true;
}

}  // namespace

// The first scan goes down the indices from `first` and ends, at the latest, on reaching
// the index after `first`; the second goes up from there and ends where the first one ended.
// So when the first scan has gone all the way round, the cell after `first` is not looked at.
NearestCells nearestcells(int first, float x, float y) {
    NearestCells n = {INT32_MAX, INT32_MAX, 0};
    const int next = (first + 1) & 255;
    int down = first & 255;
    while (down != next && visitcell(&n, down, x, y)) down = (down - 1) & 255;
    int up = next;
    while (up != down && visitcell(&n, up, x, y)) up = (up + 1) & 255;
    return n;
}

namespace {

void patternrow(int r) {
    const float cr = static_cast<float>(std::cos(static_cast<double>(r)));
    const double sr = std::sin(static_cast<double>(r));
    int first = 0;  // the first cell whose row is greater than y, followed from pixel to pixel
    for (int c = 0; c < MAPSIZE; c++) {
        const float y = static_cast<float>(r + 16.0 * noise3d(0.013 * cr, 0.012 * sr, 0.021 * c));
        const float x = static_cast<float>(c + 8.0 * noise3d(0.024 * c, 0.015 * cr, 0.016 * sr));
        while (first < DUCTCELLS && cellrow[first] <= y) first++;
        while (first > 0 && cellrow[first - 1] > y) first--;
        const NearestCells n = nearestcells(first, x, y);
        const int32_t e = nearest(4096.0 * noise2d(0.00011 * n.best, 0.00013 * n.second) +
                                  256.0 * (std::sqrt(static_cast<double>(n.second)) - std::sqrt(static_cast<double>(n.best))));
        const int32_t weight = std::clamp(4 * e, 0, 32767);
        ducttexture[r][c] = lerpchannels(0x404040, cellcolour[n.index], weight);
        ductradius[r][c] = nearest(256.0 - 24.0 * std::sin(e / 9241.0) - 48.0 * std::sin(e / 15372.0));
    }
}

void placebumps() {
    for (int bump = 0; bump < 8; bump++) {
        const int k = (rand15() * 256) >> 15;
        for (int dr = -24; dr <= 24; dr++) {
            for (int dc = -32; dc <= 32; dc++) {
                const int q = 3 * dr * dr + 2 * dc * dc;
                if (q >= 1600) continue;
                const int r = (cellrow[k] + dr) & WRAP, c = (cellcolumn[k] + dc) & WRAP;
                ductradius[r][c] = nearest(192.0 - 32.0 * std::sin(q * PI / 1024.0));
                ducttexture[r][c] = 0x505050;
            }
        }
    }
}

// Lights each cell by the relief of the radius map, into the scratch picture.
void shaderow(int r) {
    const double angle = r * 2.0 * PI / 1024.0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    const int32_t* up = ductradius[(r - 1) & WRAP];
    const int32_t* row = ductradius[r];
    const int32_t* down = ductradius[(r + 1) & WRAP];
    for (int c = 0; c < MAPSIZE; c++) {
        const double p = (down[c] - up[c]) / 2.0;
        const double q = (row[(c + 1) & WRAP] - row[(c - 1) & WRAP]) / 2.0;
        ducttransposed[r][c] = reliefshade(ducttexture[r][c], static_cast<float>(ca - p * sa),
                                           static_cast<float>(sa + p * ca), static_cast<float>(q));
    }
}

// The transposed colour map, a band of 32 of its rows at a time so that the
// transposition stays within the cache.
constexpr int BAND = 32;

void transposeband(int band) {
    for (int c = band * BAND; c < (band + 1) * BAND; c++) {
        for (int r = 0; r < MAPSIZE; r++) ducttransposed[c][r] = ducttexture[r][c];
    }
}

void derivegeneratedrow(int r) {
    for (int c = 0; c < MAPSIZE; c++) {
        const int32_t radius = ductradius[r][c];
        ductradiussq[r][c] = radius * radius * 256;
        ducttexture[r][c] = (ducttexture[r][c] & 0x00FFFFFF) | static_cast<uint32_t>(radius - 128) << 24;
    }
}

void deriveloadedrow(int r) {
    for (int c = 0; c < MAPSIZE; c++) {
        const uint32_t alpha = ducttexture[r][c] >> 24;
        const int32_t radius = 383 - static_cast<int32_t>(alpha);
        ductradius[r][c] = radius;
        ductradiussq[r][c] = radius * radius * 256;
        ducttexture[r][c] = (ducttexture[r][c] & 0x00FFFFFF) | (255 - alpha) << 24;
    }
}

}  // namespace

void generateduct() {
    placecells();
    sortcellrows();
    parallelrun(patternrow, 0, MAPSIZE, cpucount);
    placebumps();
    parallelrun(shaderow, 0, MAPSIZE, cpucount);
    softenpicture(ducttransposed, ducttexture);
    // Transposed while the alpha byte is still 0, as generated maps have it.
    parallelrun(transposeband, 0, MAPSIZE / BAND, cpucount);
    parallelrun(derivegeneratedrow, 0, MAPSIZE, cpucount);
}

void deriveductmaps() {
    parallelrun(deriveloadedrow, 0, MAPSIZE, cpucount);
    // A loaded map's transposition carries the in-memory alpha too.
    parallelrun(transposeband, 0, MAPSIZE / BAND, cpucount);
}

uint32_t ductcachepixel(int row, int column) {
    const uint32_t alpha = static_cast<uint32_t>(127 - ductradius[row][column]) & 255;
    return (ducttexture[row][column] & 0x00FFFFFF) | alpha << 24;
}
