// The renderers' lookup tables: a circle of 1024 steps and the depth-shade pairs.
#include <cmath>
#include <numbers>

#include "game/numbers.h"
#include "game/world/worldgen.h"

float costable[1025];
float sintable[1025];
int32_t costablefix[1025];
int32_t sintablefix[1025];
uint32_t fogcolour = 0;
uint16_t shadescale[2048][4];
int16_t shadefog[2048][4];

void buildlookuptables() {
    for (int i = 0; i < 1024; i++) {
        const double angle = i * 2.0 * std::numbers::pi / 1024.0;
        costable[i] = static_cast<float>(std::cos(angle));
        sintable[i] = static_cast<float>(std::sin(angle));
    }
    // The last entry closes the circle exactly.
    costable[1024] = costable[0];
    sintable[1024] = sintable[0];
    for (int i = 0; i <= 1024; i++) {
        costablefix[i] = nearest(16384.0 * costable[i]);
        sintablefix[i] = nearest(16384.0 * sintable[i]);
    }
    // At step k the renderer keeps about w / 512 of a colour, w = 512 (1 - (k / 2048)^2),
    // and adds the rest of the fog colour.
    for (int k = 0; k < 2048; k++) {
        const int32_t q = k * k / 2048;
        const int32_t w = (2048 - q) * 512 / 2048;
        for (int lane = 0; lane < 4; lane++) {
            const int32_t f = lane < 3 ? static_cast<int32_t>((fogcolour >> (8 * lane)) & 255) : 0;
            shadescale[k][lane] = static_cast<uint16_t>(w / 2);
            shadefog[k][lane] = static_cast<int16_t>(f + floorint(-w * 128.0 * f / 65536.0));
        }
    }
}
