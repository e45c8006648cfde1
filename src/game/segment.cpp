// The duct's segments, one gate each: a point's place on the duct's maps, the gate picture
// and rotation of the camera's segment, and the segment boundaries the bird crosses.
#include <cmath>
#include <numbers>

#include "game/frame.h"
#include "game/numbers.h"
#include "game/state.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr int ANGLESTEPS = 1024;   // the maps' rows: 1/1024 turns
constexpr int STILLGATES = 3;      // segments 0 to 2 of every 16 show a standing gate
constexpr int STILLGATETURN = 128; // ... turned 1/8 turn further for each
constexpr int GATEBOUNDARYAHEAD = 64;  // the gate cue sounds when z + 64 crosses a boundary

// Angular speeds of the turning gates of segments 3 to 15 (of every 16), 1/1024 turns a second.
constexpr int gatespins[13] = {64, -96, 128, -160, 256, -288, 304, -320, 336, -352, 368, -384, 400};

}  // namespace

double ductangle(double x, double y) {
    return std::atan2(y, x) * ANGLESTEPS / (2 * PI);
}

double ductcolumn(double z) {
    return z * (4 / PI);
}

void choosesegment() {
    const double k = std::floor(camerapos.z / DUCTSEGMENT);
    const int64_t segment = int64_t(k);
    gatepicture = int((segment >> 4) & 1);
    const int turn = int(segment & 15);
    if (turn < STILLGATES)
        gaterotation = turn * STILLGATETURN;
    else
        gaterotation = nearest(std::fmod(gametime * gatespins[turn - STILLGATES], double(ANGLESTEPS)));
}

int crossesboundary(double fromz, double toz) {
    return std::floor((fromz + GATEBOUNDARYAHEAD) / DUCTSEGMENT) != std::floor((toz + GATEBOUNDARYAHEAD) / DUCTSEGMENT);
}
