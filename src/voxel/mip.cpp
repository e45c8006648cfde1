// Half-size levels of detail. Every mip voxel merges the up to eight voxels of a 2 x 2 x 2
// block of its parent: colours averaged with reciprocal multiplies, exposed faces united,
// and one of the merged normals chosen by a running dither.
#include <array>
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

// The four parent columns that merge into one mip column, in the order they are visited:
// (2j + 1, 2k + 1), (2j + 1, 2k), (2j, 2k + 1), (2j, 2k). The order decides the order of
// the merged normals, and so which one the dither picks.
using Block = std::array<Cursor, 4>;

constexpr int NOZ = 0x10000;  // above every z a voxel can have

// The smallest z under the block's cursors; NOZ when every column is exhausted.
int lowestz(const Block& block) {
    int zmin = NOZ;
    for (const Cursor& c : block) {
        if (c.at < c.end && c.at->z < zmin) zmin = c.at->z;
    }
    return zmin;
}

// Takes from every column its voxels at the z pair ze, ze + 1 (ze even), the voxels of one
// 2 x 2 x 2 block of the parent.
Merge takepair(Block& block, int ze) {
    Merge merge;
    for (Cursor& c : block) {
        if (c.at < c.end && c.at->z <= ze) merge.add(*c.at++);
        if (c.at < c.end && c.at->z <= ze + 1) merge.add(*c.at++);
    }
    return merge;
}

// The bytes of a mip's single allocation: the record, slicecounts, columncounts padded to a
// multiple of four bytes so that the voxels after them stay aligned.
struct Layout {
    size_t slicebytes;
    size_t columnbytes;
    size_t head;  // everything before the voxels
};

Layout layoutof(int nx, int ny) {
    size_t slicebytes = 4 * size_t(nx);
    size_t columnbytes = (2 * size_t(nx) * size_t(ny) + 3) & ~size_t(3);
    return {slicebytes, columnbytes, sizeof(VoxelModel) + slicebytes + columnbytes};
}

// A mip under construction: its parent, its size, its block and how far it is filled.
struct MipBuild {
    const VoxelModel* parent;
    int nx, ny, nz;
    Layout layout;
    uint8_t* block;
    int32_t* slicecounts;
    uint16_t* columncounts;
    Voxel* voxels;
    int32_t count;    // voxels appended so far
    uint32_t dither;  // picks each merged voxel's normal; advances by 1 / n of a turn
};

// Sizes the mip and allocates its block with room for as many voxels as the parent has,
// which no consistent parent can exceed. False when a halved size is below 2 or there is
// no memory.
bool startmip(MipBuild& build, const VoxelModel& m) {
    build.parent = &m;
    build.nx = int((int64_t(m.sizex) + 1) >> 1);
    build.ny = int((int64_t(m.sizey) + 1) >> 1);
    build.nz = int((int64_t(m.sizez) + 1) >> 1);
    if (build.nx < 2 || build.ny < 2 || build.nz < 2) return false;
    build.layout = layoutof(build.nx, build.ny);
    build.block = static_cast<uint8_t*>(std::malloc(build.layout.head + 8 * size_t(m.voxelcount)));
    if (!build.block) return false;
    build.slicecounts = reinterpret_cast<int32_t*>(build.block + sizeof(VoxelModel));
    build.columncounts = reinterpret_cast<uint16_t*>(build.block + sizeof(VoxelModel) + build.layout.slicebytes);
    size_t columns = size_t(build.nx) * size_t(build.ny);
    if (build.layout.columnbytes > 2 * columns) build.columncounts[columns] = 0;  // the padding
    build.voxels = reinterpret_cast<Voxel*>(build.block + build.layout.head);
    build.count = 0;
    build.dither = 0;
    return true;
}

// Appends the voxel merged at z pair zmin >> 1; false when the room is used up (a parent
// whose counts do not add up).
bool append(MipBuild& build, const Merge& merge, int zmin) {
    if (build.count == build.parent->voxelcount) return false;
    build.voxels[build.count++] = merge.voxel(uint16_t(zmin >> 1), build.dither);
    build.dither += reciprocal[merge.n];
    return true;
}

// Merges the block's columns into mip voxels, lowest z pair first, until all are used.
bool mergeblock(MipBuild& build, Block& block) {
    for (int zmin = lowestz(block); zmin != NOZ; zmin = lowestz(block)) {
        if (!append(build, takepair(block, zmin & ~1), zmin)) return false;
    }
    return true;
}

// A cursor over the parent column (x, y), taken from the running pointer through its
// slice; a column outside the parent is empty and leaves the pointer where it is.
Cursor parentcolumn(const VoxelModel& m, const Voxel*& run, int x, int y) {
    Cursor c{run, run};
    if (x < m.sizex && y < m.sizey) c.end = run += m.columncounts[size_t(x) * size_t(m.sizey) + size_t(y)];
    return c;
}

// Builds mip slice j from parent slices 2j and 2j + 1, whose voxels start at slicestart,
// and moves slicestart past them.
bool mergeslice(MipBuild& build, int j, const Voxel*& slicestart) {
    const VoxelModel& m = *build.parent;
    int32_t slicefirst = build.count;
    const Voxel* low = slicestart;  // running through slice 2j, column by column
    const Voxel* high = slicestart + m.slicecounts[2 * j];  // and through slice 2j + 1
    for (int k = 0; k < build.ny; k++) {
        int32_t columnfirst = build.count;
        Cursor a = parentcolumn(m, low, 2 * j, 2 * k);
        Cursor b = parentcolumn(m, low, 2 * j, 2 * k + 1);
        Cursor c = parentcolumn(m, high, 2 * j + 1, 2 * k);
        Cursor d = parentcolumn(m, high, 2 * j + 1, 2 * k + 1);
        Block block = {d, c, b, a};
        if (!mergeblock(build, block)) return false;
        build.columncounts[size_t(j) * size_t(build.ny) + size_t(k)] = uint16_t(build.count - columnfirst);
    }
    build.slicecounts[j] = build.count - slicefirst;
    slicestart = high;
    return true;
}

// Shrinks the block to the voxels appended, fills in the record at its start and links it
// to the parent; null, with the block freed, when the shrink fails.
VoxelModel* finishmip(MipBuild& build, VoxelModel& parent) {
    size_t used = build.layout.head + 8 * size_t(build.count);
    auto* block = static_cast<uint8_t*>(std::realloc(build.block, used));
    if (!block) {
        std::free(build.block);
        return nullptr;
    }
    auto* mip = reinterpret_cast<VoxelModel*>(block);
    mip->tag = int32_t(used);
    mip->sizex = build.nx;
    mip->sizey = build.ny;
    mip->sizez = build.nz;
    mip->pivotx = parent.pivotx * 0.5f;
    mip->pivoty = parent.pivoty * 0.5f;
    mip->pivotz = parent.pivotz * 0.5f;
    mip->voxelcount = build.count;
    mip->nextmip = nullptr;
    mip->slicecounts = reinterpret_cast<int32_t*>(block + sizeof(VoxelModel));
    mip->columncounts = reinterpret_cast<uint16_t*>(block + sizeof(VoxelModel) + build.layout.slicebytes);
    mip->voxels = reinterpret_cast<Voxel*>(block + build.layout.head);
    mip->block = nullptr;
    parent.nextmip = mip;
    return mip;
}

}  // namespace

VoxelModel* buildvoxelmip(VoxelModel* m) {
    if (!m || m->nextmip) return nullptr;
    MipBuild build{};
    if (!startmip(build, *m)) return nullptr;
    const Voxel* slicestart = m->voxels;
    for (int j = 0; j < build.nx; j++) {
        if (!mergeslice(build, j, slicestart)) {
            std::free(build.block);
            return nullptr;
        }
    }
    return finishmip(build, *m);
}
