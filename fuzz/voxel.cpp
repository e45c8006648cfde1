// Fuzz target: model file bytes are parsed, halved into mips and drawn from near and far.
// A model that parses must give mips whose counts add up, and drawing must stay inside
// the frame and its depth buffer whatever the pivot, sizes and voxels hold.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "voxel/voxel.h"

namespace {

void checkcounts(const VoxelModel* m) {
    int64_t total = 0;
    for (int x = 0; x < m->sizex; x++) {
        int64_t slice = 0;
        for (int y = 0; y < m->sizey; y++) slice += m->columncounts[size_t(x) * size_t(m->sizey) + size_t(y)];
        if (slice != m->slicecounts[x]) __builtin_trap();
        total += slice;
    }
    if (total != m->voxelcount) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        initvoxeldirections(0);
        return true;
    }();
    (void)ready;
    VoxelModel* m = voxelmodelfrombytes(data, size);
    if (!m) return 0;
    for (const VoxelModel* level = m; level; level = level->nextmip) checkcounts(level);

    constexpr int W = 48, H = 32;
    std::vector<uint32_t> pixels(W * H);
    std::vector<int32_t> depth(pixels.size(), INT32_MAX);
    intptr_t offset = reinterpret_cast<intptr_t>(depth.data()) - reinterpret_cast<intptr_t>(pixels.data());
    const double camera[3] = {0, 0, 0}, right[3] = {1, 0, 0}, down[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
    setvoxelviewd({pixels.data(), W * 4, W, H}, offset, camera, right, down, forward, W / 2, H / 2, W / 2);
    for (double z : {3.0, 40.0, 4000.0}) {
        drawvoxelmodel(m, 0.5, -0.25, z, 0.3, 0.1, 0, 0, 0.3, 0.05, -0.1, 0, 0.3, 0x808080, 48.0);
    }
    freevoxelmodel(m);
    return 0;
}
