// The model name cache: every file is read once however often it is asked for. Entries
// live in one growable array and are chained per name-hash bucket by index, so growing
// the array never invalidates a chain.
#include <cstdlib>
#include <cstring>

#include "resource/resource.h"
#include "voxel/voxel.h"

ModelCacheEntry* modelcache;
int modelcachecount;
int modelcachecapacity;
int32_t modelbuckets[256];

namespace {

// The buckets start empty, so the cache is sound even before initvoxeldirections.
[[maybe_unused]] const bool bucketsempty = [] {
    for (int32_t& head : modelbuckets) head = -1;
    return true;
}();

// Appends an entry at the head of bucket h; false when the array cannot grow.
bool appendentry(int h, const char* name, VoxelModel* model) {
    if (modelcachecount == modelcachecapacity) {
        int capacity = modelcachecapacity ? 2 * modelcachecapacity : 256;
        void* grown = std::realloc(modelcache, size_t(capacity) * sizeof(ModelCacheEntry));
        if (!grown) return false;
        modelcache = static_cast<ModelCacheEntry*>(grown);
        modelcachecapacity = capacity;
    }
    ModelCacheEntry& e = modelcache[modelcachecount];
    e.next = modelbuckets[h];
    std::strcpy(e.name, name);
    e.model = model;
    modelbuckets[h] = modelcachecount++;
    return true;
}

// Reads the open resource whole and builds level 0 into m; closes the resource.
bool readopenmodel(VoxelModel* m) {
    int length = resourcelength();
    auto* bytes = static_cast<uint8_t*>(std::malloc(length > 0 ? size_t(length) : 1));
    bool ok = bytes && length > 0 && readresource(bytes, length) == length &&
              parsevoxelmodel(m, bytes, size_t(length));
    closeresource();
    std::free(bytes);
    return ok;
}

}  // namespace

VoxelModel* loadvoxelmodel(const char* name) {
    // A name that does not fit an entry is refused outright rather than cut short, which
    // could make two files share one entry.
    if (!name || std::strlen(name) >= MODELNAMESIZE) return nullptr;
    int h = namehash(name) & 255;
    for (int32_t i = modelbuckets[h]; i >= 0 && i < modelcachecount; i = modelcache[i].next) {
        if (std::strcmp(modelcache[i].name, name) == 0) return modelcache[i].model;
    }

    if (!openresource(name)) return nullptr;
    auto* m = static_cast<VoxelModel*>(std::malloc(sizeof(VoxelModel)));
    if (!m || !appendentry(h, name, m)) {
        closeresource();
        std::free(m);
        return nullptr;
    }
    if (!readopenmodel(m)) {
        // Damaged or unreadable: remembered as a null model and not read again.
        std::free(m);
        modelcache[modelcachecount - 1].model = nullptr;
        return nullptr;
    }
    for (VoxelModel* level = m; level;) level = buildvoxelmip(level);
    return m;
}

void freeallmodels() {
    for (int i = modelcachecount - 1; i >= 0; i--) freevoxelmodel(modelcache[i].model);
    std::free(modelcache);
    modelcache = nullptr;
    modelcachecount = 0;
    modelcachecapacity = 0;
    for (int32_t& head : modelbuckets) head = -1;
}
