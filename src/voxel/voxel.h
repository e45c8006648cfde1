// Voxel sprites: the ".vsm" model format with its name cache, the half-size mips, and the
// sprite renderer that draws a model as depth-tested screen rectangles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/shell.h"

// One stored voxel: a surface cube of a model, 8 bytes as in the file.
struct Voxel {
    uint32_t colour;  // 0xAARRGGBB; the top byte is carried through unshaded, mips drop it
    uint16_t z;       // position in its column, 0..sizez - 1
    uint8_t faces;    // exposed faces: VOXEL_LOWX .. VOXEL_HIGHZ
    uint8_t normal;   // index into voxeldirections; VOXEL_UNLIT for no direction
};
static_assert(sizeof(Voxel) == 8);

enum {
    VOXEL_LOWX = 1,
    VOXEL_HIGHX = 2,
    VOXEL_LOWY = 4,
    VOXEL_HIGHY = 8,
    VOXEL_LOWZ = 16,
    VOXEL_HIGHZ = 32,
    VOXEL_UNLIT = 255,
};

// One level of detail of a model. Level 0 is the loaded file (this record plus one data
// block); every nextmip is half its parent's size and lives in a single allocation.
struct VoxelModel {
    int32_t tag;  // level 0: the magic as read; a mip: the byte size of its allocation
    int32_t sizex, sizey, sizez;
    float pivotx, pivoty, pivotz;
    int32_t voxelcount;
    VoxelModel* nextmip;
    Voxel* voxels;           // slice by slice, column by column, z strictly increasing
    int32_t* slicecounts;    // voxels per slice
    uint16_t* columncounts;  // voxels per column, at x * sizey + y
    void* block;             // level 0: the data block freed with the model; a mip: null
};

// The model cache: entries in one growable array, chained per bucket by index.
constexpr int MODELNAMESIZE = 260;  // names of up to 259 bytes and their terminator

struct ModelCacheEntry {
    int32_t next;  // index of the next entry of the same bucket, -1 = end
    char name[MODELNAMESIZE];
    VoxelModel* model;  // null for a file that was found but failed to load
};

extern ModelCacheEntry* modelcache;
extern int modelcachecount;
extern int modelcachecapacity;
extern int32_t modelbuckets[256];

// Returns the model of that name, reading it (and building its mips) on first request.
// Null for a missing, unreadable or damaged file; a failed load is remembered.
VoxelModel* loadvoxelmodel(const char* name);
// Frees the mip chain, the data block and the record.
void freevoxelmodel(VoxelModel* m);
// Frees every cached model and empties the cache; earlier pointers become invalid.
void freeallmodels();

// Builds level 0 of a model from the bytes of a ".vsm" file into the record m (whose
// nextmip is set to null). Returns 1, or 0 with nothing allocated when the data is not a
// complete, consistent model.
int parsevoxelmodel(VoxelModel* m, const uint8_t* data, size_t size);
// A new model from file bytes with all its mips, or null; free it with freevoxelmodel.
VoxelModel* voxelmodelfrombytes(const uint8_t* data, size_t size);

// Links a half-size mip to m and returns it; null when m is null, already has a mip, a
// halved dimension would be below 2, or memory runs out.
VoxelModel* buildvoxelmip(VoxelModel* m);

// The renderer's quantised directions: a spiral over the sphere; entry 255 is zero.
extern float voxeldirections[256][3];

// Once at start-up: fills voxeldirections and empties the model cache's buckets. The
// processor feature word selects nothing: the models are drawn the same way everywhere.
void initvoxeldirections(unsigned features);

// The view of the frame's sprites: the locked frame, the byte offset from a pixel to its
// signed 32-bit depth (smaller is nearer), the camera and the projection.
void setvoxelview(FrameTarget frame, intptr_t depthoffset, const float* position, const float* right,
                  const float* down, const float* forward, float cx, float cy, float zoom);
void setvoxelviewd(FrameTarget frame, intptr_t depthoffset, const double* position, const double* right,
                   const double* down, const double* forward, float cx, float cy, float zoom);

// Draws m with its pivot at p. The vectors are the world extents of one voxel along the
// model's x axis, its z axis (the column direction) and its y axis, in that order; tint
// multiplies the colours (0x80 per channel is 1.0) and shade is the light strength.
void drawvoxelmodel(VoxelModel* m, double px, double py, double pz, double xx, double xy, double xz,
                    double zx, double zy, double zz, double yx, double yy, double yz, int tint,
                    double shade);

// What the draws since the last reset did; read by tests and benchmarks.
struct VoxelDrawStats {
    int64_t voxels;      // voxels walked
    int64_t rectangles;  // rectangles filled
    int64_t pixels;      // pixels that passed the depth test and were written
    int level;           // the level of detail of the last draw
};
extern VoxelDrawStats voxelstats;
