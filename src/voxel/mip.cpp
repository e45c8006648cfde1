// Half-size levels of detail. Every mip voxel merges the up to eight voxels of a 2 x 2 x 2
// block of its parent: colours averaged with reciprocal multiplies, exposed faces united,
// and one of the merged normals chosen by a running dither.
#include <cstdlib>

#include "voxel/voxel.h"

namespace {

// floor(2^32 / n), and 2^32 - 1 for n = 1.
constexpr uint32_t reciprocal[9] = {0,          0xFFFFFFFF, 0x80000000, 0x55555555, 0x40000000,
                                    0x33333333, 0x2AAAAAAA, 0x24924924, 0x20000000};

uint32_t hi(uint64_t v, uint32_t t) {
    return uint32_t((v * t) >> 32);
}

// The voxels of one parent column still to merge.
struct Cursor {
    const Voxel* at;
    const Voxel* end;
};

// The merged voxel of everything picked at one z pair.
struct Merge {
    uint32_t rb = 0, g = 0;
    uint8_t faces = 0;
    int n = 0;
    uint8_t normals[8];

    void add(const Voxel& v) {
        rb += v.colour & 0x00FF00FF;
        g += v.colour & 0x0000FF00;
        faces |= v.faces;
        normals[n++] = v.normal;
    }

    Voxel voxel(uint16_t z, uint32_t dither) const {
        uint32_t t = reciprocal[n];
        uint32_t h = uint32_t(n >> 1);
        uint32_t red = hi(rb + 65536 * h, t) & 0x00FF0000;
        uint32_t green = hi(g + 256 * h, t) & 0x0000FF00;
        uint32_t blue = hi((rb & 0xFFF) + h, t);
        uint8_t normal = normals[(uint64_t(dither) * uint32_t(n)) >> 32];
        return Voxel{red + green + blue, z, faces, normal};
    }
};

}  // namespace

VoxelModel* buildvoxelmip(VoxelModel* m) {
    if (!m || m->nextmip) return nullptr;
    int nx = int((int64_t(m->sizex) + 1) >> 1);
    int ny = int((int64_t(m->sizey) + 1) >> 1);
    int nz = int((int64_t(m->sizez) + 1) >> 1);
    if (nx < 2 || ny < 2 || nz < 2) return nullptr;

    // One allocation: the record, slicecounts, columncounts padded to a multiple of four
    // bytes, then room for as many voxels as the parent has.
    size_t slicebytes = 4 * size_t(nx);
    size_t columnbytes = (2 * size_t(nx) * size_t(ny) + 3) & ~size_t(3);
    size_t head = sizeof(VoxelModel) + slicebytes + columnbytes;
    auto* block = static_cast<uint8_t*>(std::malloc(head + 8 * size_t(m->voxelcount)));
    if (!block) return nullptr;
    auto* slicecounts = reinterpret_cast<int32_t*>(block + sizeof(VoxelModel));
    auto* columncounts = reinterpret_cast<uint16_t*>(block + sizeof(VoxelModel) + slicebytes);
    if (columnbytes > 2 * size_t(nx) * size_t(ny)) columncounts[size_t(nx) * size_t(ny)] = 0;
    auto* out = reinterpret_cast<Voxel*>(block + head);

    uint32_t dither = 0;
    int32_t count = 0;
    const Voxel* slicestart = m->voxels;  // first voxel of parent slice 2j
    for (int j = 0; j < nx; j++) {
        int32_t slicefirst = count;
        // Running cursors through parent slices 2j and 2j + 1, column by column.
        const Voxel* low = slicestart;
        const Voxel* high = slicestart + m->slicecounts[2 * j];
        bool hasx = 2 * j + 1 < m->sizex;
        for (int k = 0; k < ny; k++) {
            int32_t columnfirst = count;
            bool hasy = 2 * k + 1 < m->sizey;
            auto column = [&](const Voxel*& run, int x, int y, bool exists) {
                Cursor c{run, run};
                if (exists) c.end = run += m->columncounts[size_t(x) * size_t(m->sizey) + size_t(y)];
                return c;
            };
            Cursor a = column(low, 2 * j, 2 * k, true);
            Cursor b = column(low, 2 * j, 2 * k + 1, hasy);
            Cursor c = column(high, 2 * j + 1, 2 * k, hasx);
            Cursor d = column(high, 2 * j + 1, 2 * k + 1, hasx && hasy);
            Cursor* order[4] = {&d, &c, &b, &a};
            for (;;) {
                int zmin = 0x10000;
                for (Cursor* q : order) {
                    if (q->at < q->end && q->at->z < zmin) zmin = q->at->z;
                }
                if (zmin == 0x10000) break;
                int ze = zmin & ~1, zo = ze + 1;
                Merge merge;
                for (Cursor* q : order) {
                    if (q->at < q->end && q->at->z <= ze) merge.add(*q->at++);
                    if (q->at < q->end && q->at->z <= zo) merge.add(*q->at++);
                }
                if (count == m->voxelcount) {
                    std::free(block);
                    return nullptr;
                }
                out[count++] = merge.voxel(uint16_t(zmin >> 1), dither);
                dither += reciprocal[merge.n];
            }
            columncounts[size_t(j) * size_t(ny) + size_t(k)] = uint16_t(count - columnfirst);
        }
        slicecounts[j] = count - slicefirst;
        slicestart = high;
    }

    size_t used = head + 8 * size_t(count);
    auto* shrunk = static_cast<uint8_t*>(std::realloc(block, used));
    if (!shrunk) {
        std::free(block);
        return nullptr;
    }
    auto* mip = reinterpret_cast<VoxelModel*>(shrunk);
    mip->tag = int32_t(used);
    mip->sizex = nx;
    mip->sizey = ny;
    mip->sizez = nz;
    mip->pivotx = m->pivotx * 0.5f;
    mip->pivoty = m->pivoty * 0.5f;
    mip->pivotz = m->pivotz * 0.5f;
    mip->voxelcount = count;
    mip->nextmip = nullptr;
    mip->slicecounts = reinterpret_cast<int32_t*>(shrunk + sizeof(VoxelModel));
    mip->columncounts = reinterpret_cast<uint16_t*>(shrunk + sizeof(VoxelModel) + slicebytes);
    mip->voxels = reinterpret_cast<Voxel*>(shrunk + head);
    mip->block = nullptr;
    m->nextmip = mip;
    return mip;
}
