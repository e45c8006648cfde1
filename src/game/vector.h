// Three single-precision floats, and the orientation helpers of the flight.
#pragma once

struct Vec3 {
    float x, y, z;
};

// Turns the frame (e1, e2, e3) in place: a1 turns e1 and e2 about e3 (roll), a2 turns e2
// and e3 about e1 (pitch), a3 turns e1 and e3 about e2 (yaw); angles in radians.
void rotateframe(float a1, float a2, float a3, Vec3* e1, Vec3* e2, Vec3* e3);

// Pulls a drifted frame back toward orthonormal and unit length, `count` times, keeping its
// handedness.
void orthoframe(Vec3* e1, Vec3* e2, Vec3* e3, int count);

// The duct's wall radius between map cells, interpolated bilinearly; row and column are in
// cells and wrap, negative values included.
float radiusat(float row, float column);
