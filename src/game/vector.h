// Three single-precision floats, and the orientation helpers of the flight.
#pragma once

struct Vec3 {
    float x, y, z;
};
