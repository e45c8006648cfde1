#include <cmath>

#include "game/vector.h"
#include "game/world/world.h"

namespace {

// Sines and cosines are taken in double precision and rounded to single.
float single(double x) {
    return static_cast<float>(x);
}

Vec3 combine(float a, const Vec3& e1, float b, const Vec3& e2, float c, const Vec3& e3) {
    return {a * e1.x + b * e2.x + c * e3.x, a * e1.y + b * e2.y + c * e3.y, a * e1.z + b * e2.z + c * e3.z};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 add(const Vec3& a, float s, const Vec3& b) {
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}

Vec3 scale(const Vec3& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}

}  // namespace

// The product of three plane rotations: e1/e3 by a3 first, then e2/e3 by a2, then e1/e2
// by a1.
void rotateframe(float a1, float a2, float a3, Vec3* e1, Vec3* e2, Vec3* e3) {
    const float c1 = single(std::cos(double{a1})), s1 = single(std::sin(double{a1}));
    const float c2 = single(std::cos(double{a2})), s2 = single(std::sin(double{a2}));
    const float c3 = single(std::cos(double{a3})), s3 = single(std::sin(double{a3}));
    const Vec3 a = *e1, b = *e2, c = *e3;
    *e1 = combine(c1 * c3 + s1 * s2 * s3, a, -s1 * c2, b, s1 * s2 * c3 - c1 * s3, c);
    *e2 = combine(s1 * c3 - c1 * s2 * s3, a, c1 * c2, b, -c1 * s2 * c3 - s1 * s3, c);
    *e3 = combine(c2 * s3, a, s2, b, c2 * c3, c);
}

void orthoframe(Vec3* e1, Vec3* e2, Vec3* e3, int count) {
    const float s = dot(*e1, cross(*e2, *e3)) >= 0 ? 1.0f : -1.0f;
    for (int i = 0; i < count; i++) {
        const Vec3 a = *e1, b = *e2, c = *e3;
        // Each vector plus the cross product of the other two: a fixed point for an
        // orthonormal frame, which every vector then leaves at twice its length.
        *e1 = add(a, s, cross(b, c));
        *e2 = add(b, s, cross(c, a));
        *e3 = add(c, s, cross(a, b));
        const float k = 1.0f / std::sqrt(dot(*e1, *e1));
        *e1 = scale(*e1, k);
        *e2 = scale(*e2, k);
        *e3 = scale(*e3, k);
    }
}

namespace {

// A map coordinate split into its cell (0..1023) and the fraction within it.
struct MapCell {
    int cell;
    float fraction;
};

MapCell splitcoordinate(float t) {
    float wrapped = std::fmod(t, 1024.0f);
    if (wrapped < 0) wrapped += 1024.0f;
    const float whole = std::floor(wrapped);
    // -0.00001 + 1024 rounds to exactly 1024, which is row 0.
    return {static_cast<int>(whole) & (MAPSIZE - 1), wrapped - whole};
}

}  // namespace

float radiusat(float row, float column) {
    const auto [r0, fr] = splitcoordinate(row);
    const auto [c0, fc] = splitcoordinate(column);
    const int r1 = (r0 + 1) & (MAPSIZE - 1), c1 = (c0 + 1) & (MAPSIZE - 1);
    const float t0 = ductradius[r0][c0] + (ductradius[r1][c0] - ductradius[r0][c0]) * fr;
    const float t1 = ductradius[r0][c1] + (ductradius[r1][c1] - ductradius[r0][c1]) * fr;
    return t0 + (t1 - t0) * fc;
}
