// The ".vsm" model file: reading and checking its bytes, and freeing models.
//
// Layout (little-endian): "Vsml", sizex, sizey, sizez (int32), pivot x, y, z (float32),
// voxelcount (int32), the voxel records (8 bytes each), slicecounts (int32 per slice) and
// columncounts (uint16 per column, x * sizey + y). Anything after that is ignored.
#include <cstdlib>
#include <cstring>

#include "resource/bytes.h"
#include "voxel/voxel.h"

namespace {

constexpr size_t HEADERSIZE = 32;

int32_t readi32(const uint8_t* p) {
    return int32_t(le32(p));
}

float readf32(const uint8_t* p) {
    uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The counts must add up (columns to their slice, slices to the total) and every column's
// z values must rise strictly inside 0..sizez - 1: the mip builder, the renderer and the
// game's collision walk index the voxels by these counts alone.
bool consistent(const VoxelModel& m) {
    const Voxel* v = m.voxels;
    int64_t total = 0;
    for (int x = 0; x < m.sizex; x++) {
        int64_t slice = 0;
        for (int y = 0; y < m.sizey; y++) {
            int n = m.columncounts[size_t(x) * size_t(m.sizey) + size_t(y)];
            if (total + slice + n > m.voxelcount) return false;
            int32_t previous = -1;
            for (int i = 0; i < n; i++, v++) {
                if (v->z <= previous || v->z >= m.sizez) return false;
                previous = v->z;
            }
            slice += n;
        }
        if (slice != m.slicecounts[x]) return false;
        total += slice;
    }
    return total == m.voxelcount;
}

}  // namespace

int parsevoxelmodel(VoxelModel* m, const uint8_t* data, size_t size) {
    if (!m || !data || size < HEADERSIZE || std::memcmp(data, "Vsml", 4) != 0) return 0;
    VoxelModel h{};
    h.tag = readi32(data);
    h.sizex = readi32(data + 4);
    h.sizey = readi32(data + 8);
    h.sizez = readi32(data + 12);
    h.pivotx = readf32(data + 16);
    h.pivoty = readf32(data + 20);
    h.pivotz = readf32(data + 24);
    h.voxelcount = readi32(data + 28);
    if (h.sizex < 0 || h.sizey < 0 || h.sizez < 0 || h.voxelcount < 0) return 0;

    // Each factor is below 2^31, so these 64-bit sums cannot wrap.
    uint64_t voxelbytes = 8 * uint64_t(h.voxelcount);
    uint64_t slicebytes = 4 * uint64_t(h.sizex);
    uint64_t columnbytes = 2 * uint64_t(h.sizex) * uint64_t(h.sizey);
    uint64_t blocksize = voxelbytes + slicebytes + columnbytes;
    if (blocksize > size - HEADERSIZE) return 0;

    auto* block = static_cast<uint8_t*>(std::malloc(blocksize ? blocksize : 1));
    if (!block) return 0;
    std::memcpy(block, data + HEADERSIZE, blocksize);
    h.block = block;
    h.voxels = reinterpret_cast<Voxel*>(block);
    h.slicecounts = reinterpret_cast<int32_t*>(block + voxelbytes);
    h.columncounts = reinterpret_cast<uint16_t*>(block + voxelbytes + slicebytes);
    h.nextmip = nullptr;
    if (!consistent(h)) {
        std::free(block);
        return 0;
    }
    *m = h;
    return 1;
}

VoxelModel* voxelmodelfrombytes(const uint8_t* data, size_t size) {
    auto* m = static_cast<VoxelModel*>(std::malloc(sizeof(VoxelModel)));
    if (!m) return nullptr;
    if (!parsevoxelmodel(m, data, size)) {
        std::free(m);
        return nullptr;
    }
    for (VoxelModel* level = m; level;) level = buildvoxelmip(level);
    return m;
}

void freevoxelmodel(VoxelModel* m) {
    if (!m) return;
    freevoxelmodel(m->nextmip);
    std::free(m->block);
    std::free(m);
}
