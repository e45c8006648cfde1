// Builds ".vsm" file bytes for tests from a list of voxels at model positions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "voxel/voxel.h"

struct TestVoxel {
    int x, y, z;
    uint32_t colour;
    uint8_t faces = 63;
    uint8_t normal = VOXEL_UNLIT;
};

inline void putle(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(uint8_t(v >> (8 * i)));
}

inline void putfloatle(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putle(out, bits, 4);
}

// The file of a sizex x sizey x sizez model holding the given voxels, stored in file
// order whatever order they come in; the pivot defaults to the model's centre.
inline std::vector<uint8_t> modelbytes(int sx, int sy, int sz, std::vector<TestVoxel> voxels) {
    std::sort(voxels.begin(), voxels.end(), [](const TestVoxel& a, const TestVoxel& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    std::vector<uint8_t> out = {'V', 's', 'm', 'l'};
    for (int v : {sx, sy, sz}) putle(out, uint32_t(v), 4);
    for (int v : {sx, sy, sz}) putfloatle(out, float(v) * 0.5f);
    putle(out, uint32_t(voxels.size()), 4);
    for (const TestVoxel& v : voxels) {
        putle(out, v.colour, 4);
        putle(out, uint32_t(v.z), 2);
        out.push_back(v.faces);
        out.push_back(v.normal);
    }
    std::vector<int32_t> slices(static_cast<size_t>(sx), 0);
    std::vector<uint16_t> columns(size_t(sx) * size_t(sy));
    for (const TestVoxel& v : voxels) {
        slices[size_t(v.x)]++;
        columns[size_t(v.x) * size_t(sy) + size_t(v.y)]++;
    }
    for (int32_t s : slices) putle(out, uint32_t(s), 4);
    for (uint16_t c : columns) putle(out, c, 2);
    return out;
}

// Every voxel of a solid box, each with its exposed faces, in one colour.
inline std::vector<TestVoxel> solidbox(int sx, int sy, int sz, uint32_t colour) {
    std::vector<TestVoxel> voxels;
    for (int x = 0; x < sx; x++) {
        for (int y = 0; y < sy; y++) {
            for (int z = 0; z < sz; z++) {
                uint8_t faces = uint8_t((x == 0) | (x == sx - 1) << 1 | (y == 0) << 2 | (y == sy - 1) << 3 |
                                        (z == 0) << 4 | (z == sz - 1) << 5);
                voxels.push_back({x, y, z, colour, faces, VOXEL_UNLIT});
            }
        }
    }
    return voxels;
}

struct ModelDeleter {
    void operator()(VoxelModel* m) const { freevoxelmodel(m); }
};

inline std::unique_ptr<VoxelModel, ModelDeleter> modelfrom(const std::vector<uint8_t>& bytes) {
    return std::unique_ptr<VoxelModel, ModelDeleter>(voxelmodelfrombytes(bytes.data(), bytes.size()));
}

// The voxels of one level with their model positions, in stored order.
inline std::vector<TestVoxel> voxelsof(const VoxelModel* m) {
    std::vector<TestVoxel> out;
    const Voxel* v = m->voxels;
    for (int x = 0; x < m->sizex; x++) {
        for (int y = 0; y < m->sizey; y++) {
            for (int n = m->columncounts[size_t(x) * size_t(m->sizey) + size_t(y)]; n > 0; n--, v++) {
                out.push_back({x, y, v->z, v->colour, v->faces, v->normal});
            }
        }
    }
    return out;
}
